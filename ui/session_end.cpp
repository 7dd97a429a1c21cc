/*
 * Decides whether the desktop session may end while editors hold unsaved changes, asking each
 * visible changed editor in turn and telling the session manager to cancel when any of them
 * refuses.
 */
#include "session_end.h"

#include <QApplication>
#include <QPointer>
#include <QSessionManager>

#include "form1.h"

bool MaySessionEnd(bool interactionAllowed) {
  // Held as QPointer so that an editor deleted while another one asks is skipped.
  QList<QPointer<Form1>> editors;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* editor = qobject_cast<Form1*>(window); editor && editor->isVisible())
      editors.append(editor);
  for (const QPointer<Form1>& editor : editors) {
    if (!editor || !editor->DefinitionChanged()) continue;
    // Without interaction nothing can be asked, so changes never stop the session.
    if (!interactionAllowed) return true;
    if (!editor->MayDiscardChanges()) return false;
  }
  return true;
}

void AskBeforeSessionEnds(QGuiApplication& app) {
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [](QSessionManager& manager) {
    // The session manager lets one program at a time ask; it must be asked first.
    const bool mayAsk = manager.allowsInteraction();
    const bool mayEnd = MaySessionEnd(mayAsk);
    if (mayAsk) manager.release();
    if (!mayEnd) manager.cancel();
  });
}
