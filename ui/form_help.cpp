/*
 * Builds the help window: a fixed-size top-level window with a banner picture painted behind a
 * read-only text box holding the help text. HelpText joins its lines with CR LF, and the
 * constructor turns them back into LF before showing them, with the caret at the top.
 * ShowHelpWindow keeps at most one window through a guarded pointer that goes null once a closed
 * window deletes itself. The next call after a close then builds a fresh window.
 */
#include "form_help.h"

#include <QIcon>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>

#include "accessibility.h"
#include "editor_look.h"
#include "pictures.h"
#include "window_placement.h"

using namespace Qt::StringLiterals;

// Each list entry is one line. The leading empty entry makes the text start with a blank line, and
// the join plus the trailing CR LF ends every line, the last included, with a break.
QString HelpText() {
  // Static, so the list is built on the first call and reused by every later one.
  static const QStringList lines = {
      u""_s,
      u" I. MENU INTRODUCTION"_s,
      u"   (1) OPEN:"_s,
      u"       Open the library Data-File (*.SET)."_s,
      u""_s,
      u"   (2) SAVE:"_s,
      u"       Save the library Data-File (*.SET)."_s,
      u""_s,
      u"   (3) MAKE LIBRARY FILE (*.R20)"_s,
      u"       The file can be used on \"VAR.EK lighting console\"."_s,
      u""_s,
      u" II. LIBRARY DATA"_s,
      u"   (1) NAME:"_s,
      u"        Fixture Model Name, It consists of 1~8 character."_s,
      u""_s,
      u"   (2) DMX CHANNELS USED:"_s,
      u"        Maximum DMX channel used (1~42) of the model."_s,
      u""_s,
      u"   (3) MOVE / LED fixture:"_s,
      u"        Choose the type of the fixture. (moving fixture / LED fixture)"_s,
      u""_s,
      u"   (4) ATTRIBUTE:"_s,
      u"        The attribute of the DMX channel."_s,
      u""_s,
      u"   (5) TYPE:"_s,
      u"        Set the LTP-Fadeable, LTP-Instant or HTP of the channel."_s,
      u""_s,
      u"   (6) ON value:"_s,
      u"        This value can be used on Locate Fixture Function."_s,
      u""_s,
      u"   (7) MACRO:"_s,
      u"        This value is used to make lamp of fixture ON, OFF and RESET fixture."_s,
      u""_s,
      u" III. UPGRADE OF THE PROGRAM"_s,
      u"      Newer versions of this program are published on the maker's home page:"_s,
      u"      choose HOME PAGE in the menu bar to visit it."_s,
      u""_s,
      u" IV. IMPORT FIXTURE"_s,
      u"   (1) FILE > IMPORT FIXTURE...:"_s,
      u"        Fill the editor from a QLC+ fixture (*.QXF), a GDTF fixture (*.GDTF)"_s,
      u"        or a library file (*.R20). Type words of the maker or model to search."_s,
      u""_s,
      u"   (2) DROPPING FILES:"_s,
      u"        Drop a *.QXF, *.GDTF or *.R20 file on the editor to import it."_s,
      u""_s,
      u"   (3) FREE ROWS:"_s,
      u"        A channel without a row of its own goes to the free rows 01-B, 11-A~20-B."_s,
      u""_s,
      u" V. KEYS"_s,
      u"   (1) Ctrl+Z:"_s,
      u"        Undo the last change."_s,
      u""_s,
      u"   (2) Ctrl+Shift+Z, Ctrl+Y:"_s,
      u"        Redo the change undone."_s,
  };
  // For example {"", "a"} gives "\r\na\r\n": one separator from the join, one from the trailing
  // append.
  return lines.join(u"\r\n"_s) + u"\r\n"_s;
}

Form_help::Form_help()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Text1(new QPlainTextEdit(this)),
      banner_(Picture(u":/help_banner.png"_s)) {
  InstallAccessibilityFactory();
  setWindowTitle(u"帮助"_s);
  setWindowIcon(WindowIcon());
  setFixedSize(kClientWidth, kClientHeight);

  setFont(editor_look::ArialFont());

  // Placed 76 pixels down, leaving the band above it for the banner that paintEvent draws at the
  // window's origin.
  Text1->setGeometry(4, 76, 789, 569);  // 60, 1140, 11835 x 8535 twips
  Text1->setReadOnly(true);
  // Read-only, yet a caret the keyboard moves and selects with, so that a screen
  // reader can read the text line by line.
  Text1->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The box shows lines; a CR before each LF would show as a glyph of its own.
  QString shown = HelpText();
  shown.replace(u"\r\n"_s, u"\n"_s);
  Text1->setPlainText(shown);
  Text1->setAccessibleName(u"Help text"_s);
  // The caret starts on the first line, so keyboard reading begins at the top of the text.
  Text1->moveCursor(QTextCursor::Start);

  // Escape closes the window, as the close box does.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);

  CentreOnPrimaryScreen(this);
}

void Form_help::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // At its natural size; smoothed only where a fractional screen ratio scales it.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Child widgets paint over their parent, so the text box covers whatever part of the banner lies
  // under it.
  painter.drawPixmap(0, 0, banner_);
}

Form_help* ShowHelpWindow() {
  // The QPointer becomes null when the window is deleted, which WA_DeleteOnClose makes happen on
  // close. A stale pointer is therefore never shown.
  static QPointer<Form_help> open;
  if (!open) {
    open = new Form_help;
    // Closing unloads the window; the next HELP builds it again, scrolled to the top.
    open->setAttribute(Qt::WA_DeleteOnClose);
  }
  // These three calls also run for a window that is already open, bringing it to the front instead
  // of building a second one.
  open->show();
  open->raise();
  open->activateWindow();
  return open;
}
