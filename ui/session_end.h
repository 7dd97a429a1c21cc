#pragma once

class QGuiApplication;

// When the desktop session ends, each editor holding unsaved changes asks as Exit does
// (Save, Discard, Cancel); Cancel, or a save that fails, asks the session to stay.
void AskBeforeSessionEnds(QGuiApplication& app);

// What the session's end asks of the editors, for the handler and its tests: true when
// it may end. Editors with changes ask only when interaction is allowed; without it
// nothing can be asked and the session ends as it would.
bool MaySessionEnd(bool interactionAllowed);
