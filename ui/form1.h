#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QUndoStack>
#include <array>
#include <cstdint>
#include <optional>

#include "common_dialog.h"
#include "editor_snapshot.h"
#include "editor_widgets.h"
#include "file_kind.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QStandardItemModel;

class Form1;
struct MappedFixture;

// One column of the channel grid, reached by row: Combo_att[i], Combo_type[i], Text1[i].
// A row's controls are made the first time anything reaches them (the count shows the
// row, a test or a screen reader asks for it); the editor starts with no channel, so
// start-up makes none. Rows outside 0..41 give nullptr.
template <class Control, int Column>
class ChannelColumn {
 public:
  explicit ChannelColumn(Form1* form) : form_(form) {}
  Control* operator[](int row) const;  // makes the row on first use

  class iterator {
   public:
    iterator(const ChannelColumn* column, int row) : column_(column), row_(row) {}
    Control* operator*() const { return (*column_)[row_]; }
    iterator& operator++() {
      ++row_;
      return *this;
    }
    bool operator==(const iterator&) const = default;

   private:
    const ChannelColumn* column_;
    int row_;
  };
  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, kEditorChannels); }
  static constexpr int size() { return kEditorChannels; }

 private:
  Form1* form_;
};

// Everything one channel row shows, made or not: what Save stores and the states the
// attribute choice leaves behind (a fixed type, a disabled ON box, their colours).
struct ChannelRowShown {
  int16_t attribute = -1;     // selected position, -1 none
  int16_t type = -1;          // selected position, -1 none
  bool typeEnabled = false;   // Combo_type enabled
  bool typeColoured = true;   // Combo_type in light green (else the button face)
  QString onText;             // Text1
  bool onEnabled = false;     // Text1 enabled
  bool onWhite = false;       // Text1 white (else the button face)
  bool operator==(const ChannelRowShown&) const = default;
};

// The whole editor at one moment, as an undo step keeps it before and after: the
// controls, the record behind them (its spare slots and Reserved), and the definition's
// file and baseline.
struct EditorState {
  QString name;
  int16_t channelCount = 0;
  QString countCaption;  // Label2: "0" at start, " 0" once a count was set
  bool moveFixture = true;
  bool ledFixture = false;
  std::array<ChannelRowShown, kEditorChannels> rows{};
  struct Macro {
    int16_t checkValue = 0;
    QString channelText;
    QString valueText;
    bool operator==(const Macro&) const = default;
  };
  std::array<Macro, kEditorMacros> macros{};
  FixtureDefinition record{};
  FixtureDefinition baseline{};
  QString file;
  std::optional<FileStamp> stamp;  // the file as it was when opened or saved here
  bool operator==(const EditorState&) const = default;
};

// The editor window. The live fixture definition is held by these controls together
// with the global ChannelCount; FixtureRecord is only a staging copy for the file
// commands and Reset. The class spans several files by concern:
//   form1_layout.cpp    the controls, their places, captions, colours and fonts
//   form1_editing.cpp   list filling, attribute choice, channel count, macro boxes
//   form1_transfer.cpp  editor <-> FixtureRecord, Reset
//   form1_commands.cpp  menu items, Make Library File, Open/Save, help, home page
//   form1_document.cpp  the definition's file and baseline, the title, asking first
//   form1_import.cpp    Import Fixture..., dropped definitions, applying an import
//   form1_accessibility.cpp  names and descriptions for screen readers, count notices
class Form1 : public QMainWindow {
  Q_OBJECT

 public:
  // Builds every control in its start state except the channel rows' drop-downs and ON
  // boxes, which are made when first reached; the lists stay empty until Form_Load.
  // Start-up builds the window while the splash is showing.
  explicit Form1(QWidget* parent = nullptr);
  ~Form1() override;

  // ---- Fixture panel (inside Frame2) ----
  QFrame* Frame2 = nullptr;
  std::array<FilledLabel*, 3> Label3{};    // 0 kind, 1 name, 2 channel count captions
  LimitedLineEdit* Text2 = nullptr;        // fixture name, 8 typed characters at most
  std::array<QPushButton*, 2> Command2{};  // 0 "-", 1 "+"
  FilledLabel* Label2 = nullptr;           // channel count display
  QRadioButton* Option1 = nullptr;         // MOVE fixture
  QRadioButton* Option2 = nullptr;         // LED fixture

  // ---- Help line and logo ----
  FilledLabel* Label1 = nullptr;
  QLabel* Image1 = nullptr;

  // ---- Channel grid (inside Frame1); index = channel number - 1 ----
  QFrame* Frame1 = nullptr;
  std::array<FilledLabel*, kEditorChannels> Label_ch{};
  // Made on first use (ChannelColumn); the rows' values live in them from then on.
  ChannelColumn<GridComboBox, 0> Combo_att{this};
  ChannelColumn<GridComboBox, 1> Combo_type{this};
  ChannelColumn<LimitedLineEdit, 2> Text1{this};  // ON values, 3 typed characters
  // Header bars, macro tiles: 0..2, 9..14 headers; 3..8 macro tiles.
  std::array<FilledLabel*, 15> Label4{};
  QFrame* Line1 = nullptr;
  QFrame* Line2 = nullptr;
  std::array<QFrame*, 6> Line5{};
  QFrame* Line6 = nullptr;
  QFrame* Line7 = nullptr;

  // ---- Macros; index 0 lamp on, 1 lamp off, 2 reset ----
  std::array<QCheckBox*, kEditorMacros> Check2{};
  std::array<FilledLabel*, kEditorMacros> Label5{};
  std::array<LimitedLineEdit*, kEditorMacros> Text3{};  // channel, 2 typed characters
  std::array<LimitedLineEdit*, kEditorMacros> Text4{};  // value, 3 typed characters

  // ---- Buttons ----
  QPushButton* Command3 = nullptr;  // Reset
  QPushButton* Command1 = nullptr;  // Make Library File

  // ---- Menu bar ----
  QMenu* file = nullptr;
  QAction* open = nullptr;
  QAction* save = nullptr;
  QAction* importFixture = nullptr;  // Import Fixture...
  QAction* bar = nullptr;
  QAction* make = nullptr;
  QAction* bar2 = nullptr;
  QAction* exit = nullptr;
  QAction* help = nullptr;
  QAction* gszy = nullptr;

  // A file number taken by each file command (Make, Open, Save) before it opens its
  // file, 1 to 255 in turn. Only a counter: the files themselves are opened and closed
  // by the writing and reading code inside the command.
  int16_t FileNumber = 0;

  // ---- Editing (form1_editing.cpp) ----
  // Fills the attribute and type lists and makes each row's first attribute choice (for
  // rows not made yet, once, as the values they will be made with); rows stay hidden.
  void Form_Load();
  // The attribute choice for row Index: help line, default type and ON text, enabled
  // states, colours. A step that cannot be carried out is skipped.
  void Combo_att_Click(int Index);
  void Combo_att_GotFocus(int Index);
  // Shows the catalogue help of index in Label1; false (Label1 unchanged) when index
  // lies outside the catalogue's slots 0..43.
  bool ShowAttributeHelp(int index);
  void Command2_Click(int Index);
  // Shows rows 0..ChannelCount-1, hides the rest and updates Label2. A count outside
  // 0..42 stops where the first missing row would be addressed.
  void ApplyChannelCount();
  void Check2_Click(int Index);

  // The selected position derived from what the drop-down shows: -1 when its edit
  // text matches no entry (typed text does not move the list's own current index).
  int SelectedAttribute(int row) const;
  int SelectedType(int row) const;

  // Check box values as the record holds them: 0 clear, 1 ticked, 2 grey.
  int CheckValue(int macro) const;
  void SetCheckValue(int macro, int value);

  // ---- Record transfer (form1_transfer.cpp) ----
  // Reset: clears FixtureRecord and shows it.
  void Command3_Click();
  // Shows FixtureRecord. Callers check it with ValidateRecord first; a field the
  // controls cannot show ends the transfer there, the earlier fields already shown.
  void LoadRecordToForm();
  // Shows snapshot in the controls, running the handlers a user's change would run.
  void ShowSnapshot(const EditorSnapshot& snapshot);
  // Fills FixtureRecord from the controls; on a text without a byte form returns the
  // error and leaves the record as it was. Lowers ChannelCount to 42.
  std::optional<FieldError> StoreFormToRecord();
  // What the controls show now.
  EditorSnapshot Snapshot() const;

  // ---- Channel rows made on first use (form1_layout.cpp) ----
  // Whether row's controls exist yet.
  bool RowMade(int row) const;
  // What row shows, read from its controls or, before they are made, from the values a
  // row starts with. Makes nothing.
  ChannelRowShown ShownRow(int row) const;
  // Whether row is not made yet and showing values in it would change nothing.
  bool UnmadeRowShows(int row, const ChannelRowState& values) const;

  // ---- Undo (form1_undo.cpp) ----
  // Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y. Each step is one change as the user sees it and
  // keeps the whole editor before and after it.
  // Made at the first step or Save: a start that changes nothing makes none.
  QUndoStack* UndoStack();
  void undo_Click();
  void redo_Click();
  EditorState State() const;
  // Shows state exactly; with withDocument also its record, file and baseline.
  void ApplyState(const EditorState& state, bool withDocument);
  // Ends a change of the user's: when the editor differs from where the last step left
  // it, that difference becomes one step named text.
  void CommitStep(const QString& text);
  // A change of the whole definition (Reset, Open, an import): before is the editor as
  // it was before the command, the step holds the file and baseline too.
  void CommitDocumentStep(const QString& text, const EditorState& before);
  // The stack starts again from what the editor shows now (a window being built).
  void ResetUndo();

  // ---- Commands: menu items, buttons and the logo (form1_commands.cpp). ----
  void ConnectCommands();
  // The file dialogs of Make, Open and Save.
  CommonDialog CommonDialog1{this};
  // Make Library File, from the menu item and from the button.
  void make_Click();
  void Command1_Click();
  // The definition file.
  void open_Click();
  // Open's steps after the dialog, for a file named on the command line.
  void OpenDefinitionFile(const QString& path);
  void save_Click();
  void help_Click();
  void gszy_Click();  // HOME PAGE
  void exit_Click();
  // The logo: a click opens the index page; the pointing hand while the pointer moves
  // over it with no button held and when the left button goes down. Button and Shift
  // are bit sets (1 left, 2 right, 4 middle; 1 Shift, 2 Ctrl, 4 Alt), X and Y twips.
  void Image1_Click();
  void Image1_MouseDown(int16_t Button, int16_t Shift, float X, float Y);
  void Image1_MouseMove(int16_t Button, int16_t Shift, float X, float Y);
  // ---- end of commands ----

  // ---- The definition the window holds (form1_document.cpp) ----
  // Whether the user may go on with an action that replaces or drops the definition:
  // true when it equals its baseline (the record last opened or saved, as
  // StoreFormToRecord would store it), or when the user answers the question box with
  // Discard, or with Save and the save succeeds. False on Cancel, and when the save is
  // cancelled or fails.
  bool MayDiscardChanges();
  // Makes what the editor shows a new definition without a file, whose baseline is the
  // empty editor (start-up, Reset, an applied import).
  void BeginUnsavedDefinition();
  // Whether the editor's definition differs from its baseline, worked out now.
  bool DefinitionChanged() const;
  // The file of the definition, empty while it has none.
  QString DefinitionFile() const { return definitionFile_; }
  // ---- Screen reader (form1_accessibility.cpp) ----
  // Says text to a screen reader wherever the focus is, through the zero-size
  // notification that also says the count; sighted users see nothing. Silent while the
  // window is hidden. Inside a command (KeepFocus) the last text is said once the
  // command has ended and its events have been worked through.
  void Announce(const QString& text);
  // Held by a command from its start: when the command ends (also by an early return
  // or after a message box), the window is active and the keyboard focus is on a visible,
  // enabled control: the one that had it when the command started, else the name box.
  class KeepFocus {
   public:
    explicit KeepFocus(Form1* form);
    ~KeepFocus();
    KeepFocus(const KeepFocus&) = delete;
    KeepFocus& operator=(const KeepFocus&) = delete;

   private:
    Form1* form_;
    QPointer<QWidget> starter_;
  };
  // What a screen reader hears of row's attribute drop-down: the channel, the row's type
  // and ON value and whether they are fixed. Kept current as the row changes.
  QString RowDescription(int row) const;
  // ---- Importing a foreign definition (form1_import.cpp) ----
  // Opens the import window, on the given file when one is named (a dropped file).
  void importFixture_Click(const QString& path = {});
  // Shows an imported fixture in the editor through FixtureRecord and LoadRecordToForm.
  void ApplyImportedRecord(const MappedFixture& imported);

 protected:
  void showEvent(QShowEvent* event) override;
  // The first paint plans WarmUpRowControls.
  void paintEvent(QPaintEvent* event) override;
  // Closing the window (close box, Alt+F4, the window manager) asks first.
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildMenus();
  void BuildFixturePanel();
  void BuildChannelGrid();
  void BuildMacroPanel();
  void BuildTabOrder();
  // Shows CommonDialog1 as a save or an open dialog; the chosen name, or an empty one
  // when the user cancelled or chose none (the command then ends silently). A save
  // dialog adds defaultExt to a name chosen without extension.
  enum class DialogKind { Save, Open };
  QString ChooseFileName(DialogKind kind, const QString& title, const QString& filter,
                         const QString& fileName, const QString& defaultExt = QString());
  void ConnectEditing();
  // Window shortcuts for menu commands, leaving the menu captions as they are.
  void ConnectShortcuts();

  // The definition now has this file and this baseline; updates the title and mark.
  void DefinitionStored(const QString& file, const FixtureDefinition& record);
  // The same for FixtureRecord just opened from file and shown.
  void DefinitionOpened(const QString& file);
  // The record the editor would store now, starting from the baseline's spare slots;
  // nothing when a text has no byte form.
  std::optional<FixtureDefinition> RecordAsStored() const;
  // An edit may have changed the definition: the mark is worked out once the events
  // of the moment are handled, however many controls changed.
  void DefinitionEdited();
  void UpdateModifiedMark();
  void ShowTitle();
  void ConnectChangeTracking();
  // ON value and macro boxes: a text without a byte form shows red, with Make's message.
  void CheckByteBox(LimitedLineEdit* box);
  void ConnectImport();

  // Channel row `row`: its drop-downs and ON box, hidden, showing shown; connected,
  // described and in the tab order between its neighbours.
  void BuildChannelRow(int row, const ChannelRowShown& shown);
  void ConnectRow(int row);
  // The one way to a row's controls: makes them on first use.
  struct RowControls {
    GridComboBox* attribute = nullptr;
    GridComboBox* type = nullptr;
    LimitedLineEdit* on = nullptr;
  };
  const RowControls& MadeRow(int row);
  template <class Control, int Column>
  friend class ChannelColumn;
  std::array<RowControls, kEditorChannels> rows_{};
  // Once the window has first been painted: makes, outside the window, a row's drop-down
  // and box, paints them off screen and drops them, so that the first "+" shows a row as
  // quickly as the later ones (the first row made paid for everything drop-downs and
  // boxes first need: their code, the style's metrics and pictures). Makes no row: a row
  // exists only once the count or a reader has reached it.
  void WarmUpRowControls();
  bool warmUpPlanned_ = false;
  // What a row not made yet shows: every such row shows the same.
  ChannelRowShown unmadeRow_;
  // Sets what a made row shows, touching only what differs.
  void ShowRowValues(int row, const ChannelRowShown& shown);
  void ConnectRowChangeTracking(int row);
  void ConnectRowFaultMark(int row);
  void DescribeRowForAccessibility(int row);

  // Undo (form1_undo.cpp).
  void ConnectUndo();
  QUndoStack* undoStack_ = nullptr;  // UndoStack() makes it
  bool undoReady_ = false;           // ConnectUndo has run: changes become steps
  EditorState committed_;  // where the last step (or the start) left the editor
  bool applyingState_ = false;

  // What a screen reader reads (form1_accessibility.cpp).
  void DescribeForAccessibility();
  void AnnounceChannelCount(int count);
  void DescribeRow(int row);
  // The list entries as a screen reader reads them: trimmed, with their position.
  void DescribeListEntries();
  // The end of a command: the focus back (KeepFocus), then what the command announced.
  void FinishCommand(QWidget* starter);
  // Leaving a value box whose text Make cannot use says why, once the focus has moved.
  void SayFaultOnLeaving(QWidget* box);
  // The window active and the keyboard on one of its controls, unless another window of
  // the program has it (a dialog's closing can leave neither).
  void KeepKeyboard();
  void Activate();
  int commandDepth_ = 0;
  bool announcementPending_ = false;

  // The lists of the grid: one for all 42 attribute drop-downs and one for all 42 type
  // drop-downs, each of which keeps its own current entry. Empty until Form_Load.
  QStandardItemModel* attributeList_ = nullptr;
  QStandardItemModel* typeList_ = nullptr;

  QString definitionFile_;  // empty: none yet
  // The definition file as it was when opened or saved here: a Save over it changed since
  // by someone else asks first.
  std::optional<FileStamp> definitionStamp_;
  FixtureDefinition baseline_;  // what the editor held when last opened, saved or begun
  bool loaded_ = false;         // Form_Load has run: there is a definition to lose
  bool markPending_ = false;

  bool centred_ = false;
  bool closing_ = false;  // set while the destructor takes the controls down
};
