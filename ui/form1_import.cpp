// Importing a foreign fixture definition into the editor: the FILE menu item, a file
// dropped on the window, and the one place where an import reaches the editor.

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "catalogue_mapping.h"
#include "fixture_record.h"
#include "form1.h"
#include "import_service.h"
#include "import_window.h"

using namespace Qt::StringLiterals;

namespace {

// The first local fixture file a drag carries (a format the import service reads), or an
// empty text.
QString DroppedDefinition(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return {};
  for (const QUrl& url : mime->urls()) {
    const QString path = url.toLocalFile();
    if (url.isLocalFile() && IsImportable(path))
      return path;
  }
  return {};
}

}  // namespace

void Form1::ConnectImport() {
  connect(importFixture, &QAction::triggered, this, [this]() { importFixture_Click(); });
  setAcceptDrops(true);
}

void Form1::importFixture_Click(const QString& path) {
  const KeepFocus keep(this);
  ImportWindow window(this);
  // Apply replaces the definition: a changed one is offered for saving first, while the
  // import window is still open, so Cancel there returns to it with the pick as it was.
  window.SetApplyCheck([this]() { return MayDiscardChanges(); });
  if (!path.isEmpty()) {
    window.LoadFile(path);
    window.CloseIfRefused();
  }
  if (window.exec() != QDialog::Accepted) return;
  const std::optional<MappedFixture> result = window.Result();
  if (!result) return;
  ApplyImportedRecord(*result);
  Announce(u"Imported %1"_s.arg(Text2->text()));
}

void Form1::ApplyImportedRecord(const MappedFixture& imported) {
  // As Open does: the record first, then the editor's own transfer, so every rule of the
  // editor holds. The spare slots and Reserved keep what the record held.
  const EditorState before = State();
  FillRecord(imported, FixtureRecord);
  LoadRecordToForm();
  // A new definition that no file holds yet: the title has no file and shows the mark.
  BeginUnsavedDefinition();
  CommitDocumentStep(u"Import"_s, before);
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedDefinition(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event) {
  const QString path = DroppedDefinition(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  // After the drop has finished: the import window is modal.
  QMetaObject::invokeMethod(
      this, [this, path]() { importFixture_Click(path); }, Qt::QueuedConnection);
}
