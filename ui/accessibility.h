#pragma once

#include <QAccessible>
#include <QString>

class QObject;
class QWidget;

// Installs, once, the accessibility interfaces the program adds to Qt's own: the
// splash and help windows are presented as windows; every line edit (the program's and
// those of Qt's dialogs) gets a text interface whose attribute runs cover its text, and
// the program's push buttons claim only the relations that are true. Every window
// constructor calls it before the window can be queried.
void InstallAccessibilityFactory();

// The objects a control really controls, as a screen reader's "controller for"
// relation lists them (the count buttons control the count display). Read by the
// program's own interfaces; replaces what Qt would derive from signal connections.
void SetControlledObjects(QWidget* control, const QList<QObject*>& controlled);

// Marks widget and its children as Chinese text: the locale Qt reports, and the
// language the program's text interfaces give a screen reader, so that a speech
// engine can switch voices.
void MarkChinese(QWidget* widget);

// The language of a widget's text as a screen reader's text attribute gives it
// ("zh-CN", "en-US").
QString TextLanguage(const QWidget* widget);

// Holds back every accessibility event raised while it lives, as while a hidden window
// is filled: a screen reader works through each event it gets, so per-entry events
// delay what it says once the window shows, and it reads the window afresh then.
// Inactive when constructed with false; nested holds are allowed.
class AccessibilityEventHold {
 public:
  explicit AccessibilityEventHold(bool active = true);
  ~AccessibilityEventHold();
  AccessibilityEventHold(const AccessibilityEventHold&) = delete;
  AccessibilityEventHold& operator=(const AccessibilityEventHold&) = delete;

 private:
  QAccessible::UpdateHandler previous_ = nullptr;
  bool counted_ = false;
  bool installed_ = false;
};
