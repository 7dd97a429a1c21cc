#pragma once

// Installs, once, the accessibility interfaces the program adds to Qt's own: the
// splash and help windows are presented as windows. Every window constructor calls
// it before the window can be queried.
void InstallAccessibilityFactory();
