#pragma once

#include <QAccessible>
#include <QString>
#include <QString>
#include <functional>

class QAbstractItemView;
class QLineEdit;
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

// Shows a screen reader only the entries of view in sight (and the current one) as its
// children, for a list of thousands: a screen reader reading the window would ask for
// every entry first. Called before anything about view can have been said.
void ShowEntriesInSightOnly(QAbstractItemView* view);

// Marks widget and its children as Chinese text: the locale Qt reports, and the
// language the program's text interfaces give a screen reader, so that a speech
// engine can switch voices.
void MarkChinese(QWidget* widget);

// The language of a widget's text as a screen reader's text attribute gives it
// ("zh-CN", "en-US").
QString TextLanguage(const QWidget* widget);

// Says text to a screen reader wherever the focus is in window: a zero-size, unpainted
// notification child of window appears with text as its name. Nothing is seen.
void AnnounceIn(QWidget* window, const QString& text);

// Speaks, once the user stops typing in search for a moment, how many entries the list
// now holds ("12 fixtures found"); count is asked then.
void SpeakMatchCountWhenTypingStops(QLineEdit* search, std::function<int()> count);

// What a screen reader says for entry row (from 0) of a list of count entries: the text
// with its place ("Martin MAC 250 Wash, 2 of 4"); views show the text alone.
QString SpokenListEntry(const QString& text, int row, int count);

// Holds back the accessibility events of a change to a whole window made while it is
// shown (Reset, Open, an import applied): hundreds of events would delay, and in a full
// queue drop, the result said after it. Once the change has been said, each object that
// changed sends one event per kind a screen reader keeps (name, description, value,
// states, showing), a few at a time, so that what it keeps stays true. Inactive when
// constructed with false; nested batches are one.
class AccessibilityEventBatch {
 public:
  explicit AccessibilityEventBatch(bool active = true);
  ~AccessibilityEventBatch();
  AccessibilityEventBatch(const AccessibilityEventBatch&) = delete;
  AccessibilityEventBatch& operator=(const AccessibilityEventBatch&) = delete;

 private:
  bool active_ = false;
};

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
