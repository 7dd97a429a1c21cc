#include "open_from_command_line.h"

#include <QDir>

#include "fixture_source.h"
#include "form1.h"
#include "message_box.h"

using namespace Qt::StringLiterals;

void OpenFromCommandLine(Form1* editor, const QString& path) {
  if (editor == nullptr) return;
  switch (SourceKindOf(path)) {
    case SourceKind::Definition:
      editor->OpenDefinitionFile(path);
      return;
    case SourceKind::Library:
    case SourceKind::Qxf:
    case SourceKind::Gdtf:
      editor->importFixture_Click(path);
      return;
    case SourceKind::Unknown:
      break;
  }
  ShowWarningMessage(editor, u"无法打开文件 %1\r\n不认识的文件类型（可用 .set、.r20、.qxf、.gdtf）"_s.arg(
                                 QDir::toNativeSeparators(path)));
}
