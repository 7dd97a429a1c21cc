#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class QPlainTextEdit;

// The help window beside the editor: the banner picture and the help text.
class Form_help : public QWidget {
 public:
  Form_help();

  QPlainTextEdit* Text1;

  static constexpr int kClientWidth = 795;   // 11925 twips
  static constexpr int kClientHeight = 646;  // 9690 twips

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap banner_;
};

// The help text as the window holds it: lines separated by CR LF, starting with an
// empty line and ending with a line break.
QString HelpText();

// Shows the one help window, not modal: opens it afresh when none is open, else brings
// the open one to the front. Closing it deletes it.
Form_help* ShowHelpWindow();
