#include "accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHash>
#include <QLabel>
#include <QRadioButton>
#include <cstring>
#include <deque>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QValidator>
#include <optional>
#include <vector>

#include "editor_widgets.h"
#include "form_help.h"
#include "fpage.h"
#include "module1.h"

using namespace Qt::StringLiterals;

namespace {

// A spoken notice (AnnounceIn). Zero-size and unpainted: nothing on screen.
class Notice : public QWidget {
 public:
  using QWidget::QWidget;
};

// What a control controls, kept with the control (SetControlledObjects).
class ControlledObjects : public QObject {
 public:
  using QObject::QObject;
  QList<QPointer<QObject>> objects;
};

ControlledObjects* ControlledOf(const QWidget* control) {
  for (QObject* child : control->children())
    if (auto* list = dynamic_cast<ControlledObjects*>(child)) return list;
  return nullptr;
}

using Relations = QList<QPair<QAccessibleInterface*, QAccessible::Relation>>;

// Qt derives "controller for" from the receivers of a control's signals: a drop-down's
// edit field then controls its drop-down four times over (once per connection), and a
// button whose click the window handles controls the whole window. Only the labels are
// taken from Qt; what a control controls is said by the program.
Relations TrueRelations(const QAccessibleWidget* iface, QAccessible::Relation match,
                        const QList<QObject*>& controlled) {
  Relations relations =
      iface->QAccessibleWidget::relations(match & ~QAccessible::Relation(QAccessible::Controlled));
  if (!(match & QAccessible::Controlled)) return relations;
  for (QObject* object : controlled) {
    if (QAccessibleInterface* other = QAccessible::queryAccessibleInterface(object))
      relations.append({other, QAccessible::Controlled});
  }
  return relations;
}

QList<QObject*> DeclaredControlled(const QWidget* control) {
  QList<QObject*> objects;
  if (const ControlledObjects* list = ControlledOf(control))
    for (const QPointer<QObject>& object : list->objects)
      if (object) objects.append(object);
  return objects;
}

// QLineEdit::cursorRect is protected; the rectangle of the caret places the characters.
struct CursorRectOf : QLineEdit {
  using QLineEdit::cursorRect;
};

// A line edit as a screen reader reads it. Qt 6.4's own interface answers every
// attribute-run query with an empty run at the offset asked for ([[], n, n]); Orca joins
// those runs into the span it speaks and so drops the last character ("255" as "25",
// "0" as nothing). Here one run covers the whole text and names its language.
class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
 public:
  explicit LineEditAccessible(QLineEdit* edit)
      : QAccessibleWidget(edit, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text t) const override {
    QString str;
    if (t == QAccessible::Value) str = Shown();
    if (str.isEmpty()) str = QAccessibleWidget::text(t);
    if (str.isEmpty() && t == QAccessible::Description) str = Edit()->placeholderText();
    return str;
  }

  void setText(QAccessible::Text t, const QString& text) override {
    if (t != QAccessible::Value) {
      QAccessibleWidget::setText(t, text);
      return;
    }
    QString value = text;
    if (const QValidator* validator = Edit()->validator()) {
      int pos = 0;
      validator->fixup(value);
      if (validator->validate(value, pos) != QValidator::Acceptable) return;
    }
    Edit()->setText(value);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    const QLineEdit* edit = Edit();
    if (edit->isReadOnly())
      state.readOnly = true;
    else
      state.editable = true;
    if (edit->echoMode() != QLineEdit::Normal) state.passwordEdit = true;
    state.selectableText = true;
    if (edit->contextMenuPolicy() != Qt::NoContextMenu &&
        edit->contextMenuPolicy() != Qt::PreventContextMenu)
      state.hasPopup = true;
    return state;
  }

  Relations relations(QAccessible::Relation match) const override {
    QList<QObject*> controlled = DeclaredControlled(Edit());
    // The edit field of a drop-down controls that drop-down, and nothing else.
    if (auto* combo = qobject_cast<QComboBox*>(Edit()->parentWidget());
        combo && combo->lineEdit() == Edit())
      controlled.append(combo);
    return TrueRelations(this, match, controlled);
  }

  // ---- text ----
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0) return;
    *startOffset = Edit()->selectionStart();  // -1 without a selection: the caret is used
    *endOffset = *startOffset < 0 ? -1 : *startOffset + Edit()->selectionLength();
  }
  int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
  void addSelection(int startOffset, int endOffset) override {
    setSelection(0, startOffset, endOffset);
  }
  void removeSelection(int selectionIndex) override {
    if (selectionIndex != 0) return;
    Edit()->deselect();
  }
  void setSelection(int selectionIndex, int startOffset, int endOffset) override {
    if (selectionIndex != 0) return;
    Edit()->setSelection(startOffset, endOffset - startOffset);
  }
  int cursorPosition() const override { return Edit()->cursorPosition(); }
  void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
  QString text(int startOffset, int endOffset) const override {
    if (startOffset > endOffset) return {};
    return Shown().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return int(Edit()->text().size()); }

  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                           int* endOffset) const override {
    if (Hidden(startOffset, endOffset)) return {};
    return QAccessibleTextInterface::textBeforeOffset(At(offset), type, startOffset, endOffset);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                          int* endOffset) const override {
    if (Hidden(startOffset, endOffset)) return {};
    return QAccessibleTextInterface::textAfterOffset(At(offset), type, startOffset, endOffset);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                       int* endOffset) const override {
    if (Hidden(startOffset, endOffset)) return {};
    return QAccessibleTextInterface::textAtOffset(At(offset), type, startOffset, endOffset);
  }

  QRect characterRect(int offset) const override {
    const QLineEdit* edit = Edit();
    const QString shown = edit->displayText();
    if (offset < 0 || offset >= shown.size()) return {};
    const QRect caret = (edit->*(&CursorRectOf::cursorRect))();
    const QFontMetrics metrics(edit->font());
    const int x = caret.center().x() + metrics.horizontalAdvance(shown.left(offset)) -
                  metrics.horizontalAdvance(shown.left(edit->cursorPosition()));
    const QRect local(x, caret.top(), metrics.horizontalAdvance(shown.at(offset)), caret.height());
    return QRect(edit->mapToGlobal(local.topLeft()), local.size());
  }
  int offsetAtPoint(const QPoint& point) const override {
    return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
  }
  void scrollToSubstring(int startIndex, int endIndex) override {
    Edit()->setCursorPosition(endIndex);
    Edit()->setCursorPosition(startIndex);
  }
  // A line edit has one run of attributes: its whole text, in its widget's language.
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    const int length = characterCount();
    if (offset < 0 || offset > length) {
      *startOffset = *endOffset = -1;
      return {};
    }
    *startOffset = 0;
    *endOffset = length;
    return u"language:%1"_s.arg(TextLanguage(Edit()));
  }

  // ---- editable text ----
  void deleteText(int startOffset, int endOffset) override {
    Edit()->setText(Edit()->text().remove(startOffset, endOffset - startOffset));
  }
  void insertText(int offset, const QString& text) override {
    Edit()->setText(Edit()->text().insert(offset, text));
  }
  void replaceText(int startOffset, int endOffset, const QString& text) override {
    Edit()->setText(Edit()->text().replace(startOffset, endOffset - startOffset, text));
  }

 private:
  QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }

  // What may be read: the text itself, masked for a password, nothing without echo.
  QString Shown() const {
    switch (Edit()->echoMode()) {
      case QLineEdit::Normal:
        return Edit()->text();
      case QLineEdit::NoEcho:
        return {};
      default:
        return QString(Edit()->text().size(), u'*');
    }
  }
  bool Hidden(int* startOffset, int* endOffset) const {
    if (Edit()->echoMode() == QLineEdit::Normal) return false;
    *startOffset = *endOffset = -1;
    return true;
  }
  // -2 asks for the caret's offset.
  int At(int offset) const { return offset == -2 ? Edit()->cursorPosition() : offset; }
};

QString StripMnemonic(QString text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i) != u'&') continue;
    text.remove(i, 1);  // "&&" leaves one '&', which the loop then passes
  }
  return text;
}

// Push buttons, the program's and those of its dialogs, with the relations that are true
// (SetControlledObjects). Qt's own interface claims each button controls the window
// that handles its click.
class PushButtonAccessible : public QAccessibleWidget {
 public:
  explicit PushButtonAccessible(QPushButton* button)
      : QAccessibleWidget(button, QAccessible::Button) {}

  QString text(QAccessible::Text t) const override {
    QString str = QAccessibleWidget::text(t);
    if (str.isEmpty() && t == QAccessible::Name) str = StripMnemonic(Button()->text());
    if (str.isEmpty() && t == QAccessible::Accelerator)
      str = QKeySequence::mnemonic(Button()->text()).toString(QKeySequence::NativeText);
    return str;
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (Button()->isCheckable()) state.checkable = true;
    if (Button()->isChecked()) state.checked = true;
    if (Button()->isDown()) state.pressed = true;
    if (Button()->isDefault()) state.defaultButton = true;
    return state;
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& actionName) override {
    if (!widget()->isEnabled()) return;
    if (actionName == pressAction())
      Button()->animateClick();
    else
      QAccessibleWidget::doAction(actionName);
  }
  Relations relations(QAccessible::Relation match) const override {
    return TrueRelations(this, match, DeclaredControlled(Button()));
  }

 private:
  QPushButton* Button() const { return static_cast<QPushButton*>(widget()); }
};

// Check boxes and option buttons, as Qt's own interface presents them, with the relations
// that are true: Qt's would make each one the controller of the window that handles its
// change (the MOVE and LED buttons "control" the whole editor).
class ToggleAccessible : public QAccessibleWidget {
 public:
  ToggleAccessible(QAbstractButton* button, QAccessible::Role role)
      : QAccessibleWidget(button, role) {}

  QString text(QAccessible::Text t) const override {
    QString str = QAccessibleWidget::text(t);
    if (str.isEmpty() && t == QAccessible::Name) str = StripMnemonic(Button()->text());
    return str;
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    if (auto* box = qobject_cast<QCheckBox*>(Button())) {
      state.checked = box->checkState() == Qt::Checked;
      state.checkStateMixed = box->checkState() == Qt::PartiallyChecked;
    } else {
      state.checked = Button()->isChecked();
    }
    if (Button()->isDown()) state.pressed = true;
    return state;
  }
  QStringList actionNames() const override {
    return QStringList{toggleAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& actionName) override {
    if (!widget()->isEnabled()) return;
    if (actionName == toggleAction() || actionName == pressAction())
      Button()->click();
    else
      QAccessibleWidget::doAction(actionName);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
  Relations relations(QAccessible::Relation match) const override {
    return TrueRelations(this, match, DeclaredControlled(Button()));
  }

 private:
  QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
};

// The text of a label in a window marked Chinese (message boxes, questions), readable
// with its language, so that a screen reader's speech engine can switch voices. Qt 6.4's
// own interface for a label gives no language with the text.
class LanguageLabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit LanguageLabelAccessible(QLabel* label)
      : QAccessibleWidget(label, QAccessible::StaticText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    QString str = QAccessibleWidget::text(t);
    if (str.isEmpty() && t == QAccessible::Name) str = Shown();
    return str;
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.readOnly = true;
    return state;
  }

  void selection(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
  }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int startOffset, int endOffset) const override {
    if (startOffset > endOffset) return {};
    return Shown().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return int(Shown().size()); }
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    const int length = characterCount();
    if (offset < 0 || offset > length) {
      *startOffset = *endOffset = -1;
      return {};
    }
    *startOffset = 0;
    *endOffset = length;
    return u"language:%1"_s.arg(TextLanguage(widget()));
  }

 private:
  QString Shown() const {
    const auto* label = static_cast<const QLabel*>(widget());
    return label->textFormat() == Qt::RichText ? QString() : label->text();
  }
};

// The splash window, named as the program it announces.
class SplashAccessible : public QAccessibleWidget {
 public:
  explicit SplashAccessible(QWidget* splash) : QAccessibleWidget(splash, QAccessible::Window) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return QString::fromUtf16(kApplicationName);
    return QAccessibleWidget::text(t);
  }
};

bool IsChineseText(const QWidget* widget) { return TextLanguage(widget).startsWith(u"zh"_s); }

// A drop-down of the grid. As Qt's own, with the list and the edit field as its
// children and its entry as its name, but not "expandable": Qt 6.4 sends no change of
// the expanded state to AT-SPI, so a screen reader keeps the state it read first and
// says "collapsed" at the first arrow key in the open list.
class DropDownAccessible : public QAccessibleWidget {
 public:
  explicit DropDownAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

  // The list is a child only while it is open: closed, its current entry would still
  // say it has the focus, a second focused object beside the control that has it.
  int childCount() const override { return (ListOpen() ? 1 : 0) + (Combo()->lineEdit() ? 1 : 0); }
  QAccessibleInterface* child(int index) const override {
    const int edit = ListOpen() ? 1 : 0;
    if (index == 0 && edit == 1) return QAccessible::queryAccessibleInterface(Combo()->view());
    if (index == edit && Combo()->lineEdit())
      return QAccessible::queryAccessibleInterface(Combo()->lineEdit());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    const int edit = ListOpen() ? 1 : 0;
    if (Combo()->lineEdit() && child->object() == Combo()->lineEdit()) return edit;
    if (edit == 1 && child->object() == Combo()->view()) return 0;
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    QLineEdit* edit = Combo()->lineEdit();
    if (edit && QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size()).contains(x, y))
      return child(ListOpen() ? 1 : 0);
    return nullptr;
  }
  QString text(QAccessible::Text t) const override {
    QString str;
    // On Linux the name is the entry; what the drop-down is comes from its description.
    if (t == QAccessible::Name || t == QAccessible::Value)
      str = Combo()->lineEdit() ? Combo()->lineEdit()->text() : Combo()->currentText();
    if (t == QAccessible::Accelerator)
      str = QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
    if (str.isEmpty()) str = QAccessibleWidget::text(t);
    return str;
  }
  QStringList actionNames() const override {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& actionName) override {
    if (actionName != showMenuAction() && actionName != pressAction()) {
      QAccessibleWidget::doAction(actionName);
      return;
    }
    if (ListOpen())
      Combo()->hidePopup();
    else
      Combo()->showPopup();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
  Relations relations(QAccessible::Relation match) const override {
    return TrueRelations(this, match, DeclaredControlled(Combo()));
  }

 private:
  QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
  // Without making the list: a drop-down never opened has none.
  bool ListOpen() const {
    const auto* list = Combo()->findChild<QAbstractItemView*>();
    return list && list->isVisible();
  }
};

// The list of a grid drop-down opening. Qt focuses the list before the list's window
// appears, so a screen reader says the list and then a window, and the current entry
// only at the next arrow key: the entry is focused again once the window is up.
class DropDownListWatch : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show) return false;
    auto* popup = qobject_cast<QWidget*>(watched);
    if (!popup || !popup->isWindow()) return false;
    auto* combo = dynamic_cast<GridComboBox*>(popup->parentWidget());
    if (!combo || !QAccessible::isActive()) return false;
    constexpr int kAfterWindowMs = 150;
    QTimer::singleShot(kAfterWindowMs, combo, [combo] { FocusCurrentEntry(combo); });
    return false;
  }

 private:
  static void FocusCurrentEntry(QComboBox* combo) {
    QAbstractItemView* list = combo->view();
    const int row = list->currentIndex().row();
    if (!list->isVisible() || row < 0) return;
    QAccessibleEvent focus(list, QAccessible::Focus);
    focus.setChild(row);
    QAccessible::updateAccessibility(&focus);
  }
};

// ---- Lists whose entries in sight are all a screen reader is shown ----

constexpr char kEntriesInSight[] = "varekEntriesInSight";

bool ShowsEntriesInSight(const QObject* object) {
  return object && object->property(kEntriesInSight).toBool();
}

// One entry of such a list, alive while its row is.
class InSightEntryAccessible : public QAccessibleInterface {
 public:
  InSightEntryAccessible(QAbstractItemView* view, const QModelIndex& index)
      : view_(view), index_(index) {}

  bool isValid() const override { return view_ && index_.isValid(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return view_ ? view_->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessible::Role role() const override { return QAccessible::ListItem; }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    switch (t) {
      case QAccessible::Name: {
        QString name = index_.data(Qt::AccessibleTextRole).toString();
        return name.isEmpty() ? index_.data(Qt::DisplayRole).toString() : name;
      }
      case QAccessible::Description:
        return index_.data(Qt::AccessibleDescriptionRole).toString();
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    const QRect local = view_->visualRect(index_);
    return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
  }

  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) return state;
    const QRect inView = view_->visualRect(index_);
    if (!view_->isVisible() || !view_->viewport()->rect().intersects(inView)) {
      state.invisible = true;
      state.offscreen = true;
    }
    const Qt::ItemFlags flags = index_.flags();
    if (flags & Qt::ItemIsSelectable) {
      state.selectable = true;
      state.focusable = true;
    }
    if (!(flags & Qt::ItemIsEnabled)) state.disabled = true;
    if (QItemSelectionModel* selection = view_->selectionModel()) {
      state.selected = selection->isSelected(index_);
      state.focused = selection->currentIndex() == index_;
    }
    return state;
  }

  bool Holds(int row) const { return isValid() && index_.row() == row; }

 private:
  QPointer<QAbstractItemView> view_;
  QPersistentModelIndex index_;
};

// A list of thousands of entries (every installed fixture). A screen reader that reads a
// window as it appears asks for each entry of its lists in turn, one request each, and
// says nothing for seconds; an entry replaced while it walks stops it without a word. So
// the list shows the entries in sight, and the current one, as its children, as a page
// of a long list shows what it has drawn; the rest come into sight as the list scrolls.
class InSightListAccessible : public QAccessibleWidget {
 public:
  explicit InSightListAccessible(QAbstractItemView* view)
      : QAccessibleWidget(view, QAccessible::List) {}
  ~InSightListAccessible() override {
    for (QAccessible::Id id : std::as_const(entries_)) QAccessible::deleteAccessibleInterface(id);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.focusable = true;
    return state;
  }

  int childCount() const override {
    const auto [first, last] = RowsInSight();
    return last - first + 1;
  }
  QAccessibleInterface* child(int index) const override {
    const auto [first, last] = RowsInSight();
    if (index < 0 || first + index > last) return nullptr;
    return Entry(first + index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
      if (QAccessible::accessibleInterface(*it) != child) continue;
      return IndexOfRow(it.key());
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? Entry(index.row()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const QModelIndex current = View()->currentIndex();
    return View()->hasFocus() && current.isValid() ? Entry(current.row()) : nullptr;
  }

  // The child index of row, -1 when it is out of sight.
  int IndexOfRow(int row) const {
    const auto [first, last] = RowsInSight();
    return row >= first && row <= last ? row - first : -1;
  }

 private:
  QAbstractItemView* View() const { return static_cast<QAbstractItemView*>(widget()); }

  // The rows drawn in the list's viewport, widened to take in the current row; (0, -1)
  // when there are none.
  std::pair<int, int> RowsInSight() const {
    const QAbstractItemView* view = View();
    const QAbstractItemModel* model = view->model();
    const int rows = model ? model->rowCount(view->rootIndex()) : 0;
    if (rows == 0) return {0, -1};
    const QRect area = view->viewport()->rect();
    const QModelIndex top = view->indexAt(QPoint(1, 1));
    const int first = top.isValid() ? top.row() : 0;
    const QModelIndex bottom = view->indexAt(QPoint(1, std::max(1, area.height() - 2)));
    // Before the list is laid out nothing is drawn: a page's worth counts as in sight.
    const int perPage = area.height() / std::max(1, view->sizeHintForRow(first)) + 1;
    int last = bottom.isValid() ? bottom.row() : std::min(rows - 1, first + perPage);
    int from = first;
    if (const QModelIndex current = view->currentIndex(); current.isValid()) {
      from = std::min(from, current.row());
      last = std::max(last, current.row());
    }
    return {from, std::min(last, rows - 1)};
  }

  QAccessibleInterface* Entry(int row) const {
    if (const auto found = entries_.constFind(row); found != entries_.cend()) {
      auto* entry = static_cast<InSightEntryAccessible*>(QAccessible::accessibleInterface(*found));
      if (entry && entry->Holds(row)) return entry;
      QAccessible::deleteAccessibleInterface(*found);  // the row now holds another entry
      entries_.remove(row);
    }
    const QModelIndex index = View()->model()->index(row, 0, View()->rootIndex());
    if (!index.isValid()) return nullptr;
    auto* entry = new InSightEntryAccessible(View(), index);
    entries_.insert(row, QAccessible::registerAccessibleInterface(entry));
    return entry;
  }

  mutable QHash<int, QAccessible::Id> entries_;  // row -> entry made for it
};

// An event about one entry of such a list names the entry by its row; the list's
// children are counted from the first entry in sight.
bool NameEntryInSight(QAccessibleEvent* event) {
  if (event->child() < 0 || !ShowsEntriesInSight(event->object())) return true;
  auto* list = dynamic_cast<InSightListAccessible*>(
      QAccessible::queryAccessibleInterface(event->object()));
  if (!list) return true;
  const int index = list->IndexOfRow(event->child());
  if (index < 0) return false;  // out of sight: nothing a screen reader shows changed
  event->setChild(index);
  return true;
}

QAccessibleInterface* ProgramFactory(const QString& /*className*/, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget) return nullptr;
  // Qt presents a plain top-level QWidget as a "filler"; the splash and the help window
  // are windows of their own.
  if (dynamic_cast<Notice*>(widget)) return new QAccessibleWidget(widget, QAccessible::Notification);
  if (widget->isWindow() && dynamic_cast<fpage*>(widget)) return new SplashAccessible(widget);
  if (widget->isWindow() && dynamic_cast<Form_help*>(widget))
    return new QAccessibleWidget(widget, QAccessible::Window);
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return new LineEditAccessible(edit);
  if (auto* view = qobject_cast<QAbstractItemView*>(widget); view && ShowsEntriesInSight(view))
    return new InSightListAccessible(view);
  if (auto* combo = dynamic_cast<GridComboBox*>(widget)) return new DropDownAccessible(combo);
  if (auto* button = qobject_cast<QPushButton*>(widget)) return new PushButtonAccessible(button);
  if (auto* box = qobject_cast<QCheckBox*>(widget))
    return new ToggleAccessible(box, QAccessible::CheckBox);
  if (auto* option = qobject_cast<QRadioButton*>(widget))
    return new ToggleAccessible(option, QAccessible::RadioButton);
  // Not a message box's icon, which Qt presents as a picture.
  if (auto* label = qobject_cast<QLabel*>(widget);
      label && IsChineseText(label) && label->textFormat() != Qt::RichText &&
      label->pixmap().isNull() && label->objectName() != u"qt_msgboxex_icon_label"_s)
    return new LanguageLabelAccessible(label);
  return nullptr;
}

void DropEvent(QAccessibleEvent*) {}

int& HoldDepth() {
  static int depth = 0;
  return depth;
}

// ---- The program's update handler: what reaches the platform's bridge ----

QAccessible::UpdateHandler& ForwardHandler() {
  static QAccessible::UpdateHandler handler = nullptr;
  return handler;
}

void ProgramUpdate(QAccessibleEvent* event);

// On to the handler that was there before, else to the platform's bridge.
void Forward(QAccessibleEvent* event) {
  if (QAccessible::UpdateHandler next = ForwardHandler()) {
    next(event);
    return;
  }
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(ProgramUpdate);
}

// A list that moves its current entry while another control has the keyboard (the
// modes of a fixture chosen in the list beside them) tells a screen reader that the
// entry took the focus, and the screen reader follows it away from the keyboard.
bool FocusNotHeld(const QAccessibleEvent* event) {
  if (event->type() != QAccessible::Focus) return false;
  const auto* view = qobject_cast<const QAbstractItemView*>(event->object());
  if (!view) return false;
  return !view->hasFocus() && view->window()->windowType() != Qt::Popup;
}

// A list taking the keyboard with an entry current (Down from the search box, Tab into
// it) tells a screen reader first that the entry has the focus, as the entry becomes
// current, and then that the list itself has it: the screen reader follows the later
// event and says the list, never the entry the keys are on. A list's focus is its
// current entry's, told once.
struct EntryFocus {
  QPointer<QObject> list;
  int entry = -1;
};

EntryFocus& EntryFocusJustSent() {
  static EntryFocus sent;
  return sent;
}

// The child a list's accessible interface gives its entry at row: rows hidden before it
// take no place.
int EntryOfRow(const QListView* view, int row) {
  int entry = row;
  for (int r = 0; r < row; ++r)
    if (view->isRowHidden(r)) --entry;
  return entry;
}

// False when the event only repeats the focus just told.
bool FocusOnCurrentEntry(QAccessibleEvent* event) {
  if (event->type() != QAccessible::Focus) return true;
  auto* view = qobject_cast<QListView*>(event->object());
  if (!view || view->window()->windowType() == Qt::Popup) return true;
  EntryFocus& sent = EntryFocusJustSent();
  if (event->child() >= 0) {
    const bool armed = sent.list;
    sent = {view, event->child()};
    // Forgotten once the events of this change have gone out.
    if (!armed)
      QTimer::singleShot(0, QCoreApplication::instance(), [] { EntryFocusJustSent() = {}; });
    return true;
  }
  const QModelIndex current = view->currentIndex();
  if (!current.isValid() || !view->hasFocus()) return true;
  const int entry = EntryOfRow(view, current.row());
  if (sent.list == view && sent.entry == entry) return false;
  event->setChild(entry);
  return true;
}

// In an open drop-down list the entry the keys move to is also the one selected: Qt
// tells a screen reader of that apart (one entry selected, the other not), two events it
// works through before it says the entry the focus moved to.
bool SelectionInDropDownList(const QAccessibleEvent* event) {
  switch (event->type()) {
    case QAccessible::Selection:
    case QAccessible::SelectionAdd:
    case QAccessible::SelectionRemove:
      break;
    default:
      return false;
  }
  const auto* view = qobject_cast<const QAbstractItemView*>(event->object());
  return view && view->window()->windowType() == Qt::Popup &&
         view->selectionMode() == QAbstractItemView::SingleSelection;
}

// The kinds of change a screen reader keeps about an object, held back in a batch.
enum class Kept { Name, Description, Value, States, Showing };

struct KeptChange {
  QPointer<QObject> object;
  Kept kind;
  quint64 states = 0;  // Kept::States: every state that changed
};

quint64 StateBits(const QAccessible::State& state) {
  static_assert(sizeof(QAccessible::State) == sizeof(quint64));
  quint64 bits = 0;
  std::memcpy(&bits, &state, sizeof bits);
  return bits;
}

QAccessible::State StateFromBits(quint64 bits) {
  QAccessible::State state;
  std::memcpy(static_cast<void*>(&state), &bits, sizeof bits);
  return state;
}

struct Batch {
  int depth = 0;
  std::vector<KeptChange> changes;
  QHash<QPair<QObject*, int>, size_t> index;  // (object, kind) -> position in changes
  std::deque<KeptChange> toSend;
  bool sending = false;
};

Batch& TheBatch() {
  static Batch batch;
  return batch;
}

void Keep(QAccessibleEvent* event) {
  if (event->child() >= 0) return;  // an entry of a list: its list is said afresh
  std::optional<Kept> kind;
  switch (event->type()) {
    case QAccessible::NameChanged:
      kind = Kept::Name;
      break;
    case QAccessible::DescriptionChanged:
      kind = Kept::Description;
      break;
    case QAccessible::ValueChanged:
      kind = Kept::Value;
      break;
    case QAccessible::StateChanged:
      kind = Kept::States;
      break;
    case QAccessible::ObjectShow:
    case QAccessible::ObjectHide:
      kind = Kept::Showing;
      break;
    default:
      return;  // text, caret and focus: read afresh when the object is reached
  }
  QObject* object = event->object();
  if (!object) return;
  Batch& batch = TheBatch();
  const auto key = qMakePair(object, int(*kind));
  quint64 states = 0;
  if (*kind == Kept::States)
    states = StateBits(static_cast<QAccessibleStateChangeEvent*>(event)->changedStates());
  if (const auto found = batch.index.constFind(key); found != batch.index.cend()) {
    batch.changes[*found].states |= states;
    return;
  }
  batch.index.insert(key, batch.changes.size());
  batch.changes.push_back({object, *kind, states});
}

void ProgramUpdate(QAccessibleEvent* event) {
  if (FocusNotHeld(event) || SelectionInDropDownList(event)) return;
  if (!FocusOnCurrentEntry(event) || !NameEntryInSight(event)) return;
  if (TheBatch().depth > 0) {
    Keep(event);
    return;
  }
  Forward(event);
}

// One event that tells what the object is now.
void SendKept(const KeptChange& change) {
  QObject* object = change.object;
  if (!object) return;
  auto* widget = qobject_cast<QWidget*>(object);
  if (change.kind == Kept::Showing) {
    QAccessibleEvent event(object, widget && !widget->isVisible() ? QAccessible::ObjectHide
                                                                   : QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
    return;
  }
  if (widget && !widget->isVisible()) return;  // read afresh when it shows
  switch (change.kind) {
    case Kept::Name: {
      QAccessibleEvent event(object, QAccessible::NameChanged);
      QAccessible::updateAccessibility(&event);
      break;
    }
    case Kept::Description: {
      QAccessibleEvent event(object, QAccessible::DescriptionChanged);
      QAccessible::updateAccessibility(&event);
      break;
    }
    case Kept::Value: {
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
      if (!iface) break;
      QAccessibleValueChangeEvent event(object, iface->text(QAccessible::Value));
      QAccessible::updateAccessibility(&event);
      break;
    }
    case Kept::States: {
      QAccessibleStateChangeEvent event(object, StateFromBits(change.states));
      QAccessible::updateAccessibility(&event);
      break;
    }
    case Kept::Showing:
      break;
  }
}

// A few at a time: a screen reader that finds too many events waiting drops new ones,
// the user's next key among them.
constexpr int kKeptFirstMs = 1200;  // after the result has been said
constexpr int kKeptEveryMs = 120;
constexpr int kKeptAtOnce = 20;

void SendSomeKept() {
  Batch& batch = TheBatch();
  if (batch.depth > 0) {  // a new change is being made: it sends all once it is done
    batch.sending = false;
    for (KeptChange& change : batch.toSend) {
      if (!change.object) continue;
      const auto key = qMakePair(change.object.data(), int(change.kind));
      if (batch.index.contains(key)) {
        batch.changes[batch.index.value(key)].states |= change.states;
        continue;
      }
      batch.index.insert(key, batch.changes.size());
      batch.changes.push_back(change);
    }
    batch.toSend.clear();
    return;
  }
  for (int k = 0; k < kKeptAtOnce && !batch.toSend.empty(); ++k) {
    const KeptChange change = batch.toSend.front();
    batch.toSend.pop_front();
    SendKept(change);
  }
  if (batch.toSend.empty()) {
    batch.sending = false;
    return;
  }
  QTimer::singleShot(kKeptEveryMs, QCoreApplication::instance(), SendSomeKept);
}

}  // namespace

void InstallAccessibilityFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(ProgramFactory);
    ForwardHandler() = QAccessible::installUpdateHandler(ProgramUpdate);
    if (QCoreApplication* app = QCoreApplication::instance())
      app->installEventFilter(new DropDownListWatch(app));
    return true;
  }();
  (void)installed;
}

AccessibilityEventBatch::AccessibilityEventBatch(bool active) : active_(active) {
  if (active_) ++TheBatch().depth;
}

AccessibilityEventBatch::~AccessibilityEventBatch() {
  if (!active_) return;
  Batch& batch = TheBatch();
  if (--batch.depth > 0) return;
  for (KeptChange& change : batch.changes) batch.toSend.push_back(change);
  batch.changes.clear();
  batch.index.clear();
  if (batch.sending || batch.toSend.empty() || !QCoreApplication::instance()) return;
  batch.sending = true;
  QTimer::singleShot(kKeptFirstMs, QCoreApplication::instance(), SendSomeKept);
}

void AnnounceIn(QWidget* window, const QString& text) {
  if (!window) return;
  auto* notice = window->findChild<Notice*>(u"spokenNotice"_s, Qt::FindDirectChildrenOnly);
  if (!notice) {
    notice = new Notice(window);
    notice->setObjectName(u"spokenNotice"_s);
    notice->setGeometry(0, 0, 0, 0);
    notice->hide();
  }
  notice->setAccessibleName(text);
  if (!window->isVisible()) return;
  notice->hide();
  notice->show();  // raises ObjectShow: the screen reader speaks the notice
}

void SpeakMatchCountWhenTypingStops(QLineEdit* search, std::function<int()> count) {
  constexpr int kTypingPauseMs = 700;
  auto* pause = new QTimer(search);
  pause->setSingleShot(true);
  pause->setInterval(kTypingPauseMs);
  QObject::connect(search, &QLineEdit::textEdited, pause, qOverload<>(&QTimer::start));
  QObject::connect(pause, &QTimer::timeout, search, [search, count = std::move(count)] {
    const int n = count();
    AnnounceIn(search->window(), n == 1 ? u"1 fixture found"_s : u"%1 fixtures found"_s.arg(n));
  });
}

QString SpokenListEntry(const QString& text, int row, int count) {
  return u"%1, %2 of %3"_s.arg(text).arg(row + 1).arg(count);
}

void SetControlledObjects(QWidget* control, const QList<QObject*>& controlled) {
  ControlledObjects* list = ControlledOf(control);
  if (!list) list = new ControlledObjects(control);
  list->objects.clear();
  for (QObject* object : controlled) list->objects.append(object);
}

void ShowEntriesInSightOnly(QAbstractItemView* view) { view->setProperty(kEntriesInSight, true); }

void MarkChinese(QWidget* widget) { widget->setLocale(QLocale(QLocale::Chinese, QLocale::China)); }

QString TextLanguage(const QWidget* widget) {
  const QLocale locale = widget->locale();
  if (locale.language() == QLocale::C) return u"en"_s;
  const QString language = QLocale::languageToCode(locale.language());
  if (locale.territory() == QLocale::AnyTerritory) return language;
  return language + u'-' + QLocale::territoryToCode(locale.territory());
}

AccessibilityEventHold::AccessibilityEventHold(bool active) : counted_(active) {
  if (!active || HoldDepth()++ > 0) return;
  previous_ = QAccessible::installUpdateHandler(DropEvent);
  installed_ = true;
}

AccessibilityEventHold::~AccessibilityEventHold() {
  if (counted_) --HoldDepth();
  if (installed_) QAccessible::installUpdateHandler(previous_);
}
