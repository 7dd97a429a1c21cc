#pragma once

#include <QDialog>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "catalogue_mapping.h"
#include "foreign_fixture.h"

class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace importwindow {
class FixtureListModel;
struct Mailbox;
struct ReadJob;
}  // namespace importwindow

// One installed fixture file as the list shows and searches it.
struct InstalledFixture {
  QString path;
  QString maker;
  QString model;
  QString type;    // the file's fixture type ("Smoke"), empty until the file is read
  // Maker, model and type as one run of lower-case letters and digits, blanks and
  // punctuation left out ("claypakysharpymovinghead"); bit i of wordStarts is set where a
  // word begins at i (i < 64); the type's words begin at typeAt.
  QString folded;
  quint64 wordStarts = 0;
  int16_t typeAt = 0;
  bool users = false;      // found in one of the user's folders
  bool usersCopy = false;  // the user's copy of an installed fixture, shown in its place
};

// The folders searched for installed fixture definitions: the system's (qlcplus-data)
// first, then the user's own. Tests and benchmarks point them elsewhere; an empty list
// restores them. Every folder after the first counts as the user's.
QStringList FixtureFolders();
void SetFixtureFolders(const QStringList& folders);

// Every definition file below the folders, maker and model taken from the file names (the
// maker's folder, the file name without the maker), sorted, a user's copy of an installed
// fixture in its place. No file is opened. stop, checked per file, ends the walk early.
std::vector<InstalledFixture> ListInstalledFixtures(const QStringList& folders,
                                                    const std::atomic_bool* stop = nullptr);

// Folds fixture's maker, model and type into its search text (InstalledFixture::folded).
void FoldForSearch(InstalledFixture& fixture);

// The rows of installed that match query, best first: every word of the query is found
// ignoring case, blanks and punctuation ("MAC700" finds "MAC 700"); a word of four letters
// or more that is found nowhere may be one typo off a word ("martn"); words that start a
// maker's or model's word rank above those inside one; the type's words count too, with
// what people call them ("fog" finds smoke machines and hazers).
struct FixtureSearch {
  std::vector<int> rows;  // indexes into installed, best first
  QStringList nearWords;  // query words found only one typo off
};
// within, when given, holds the rows to look through (those of a query this one extends).
FixtureSearch SearchFixtures(const std::vector<InstalledFixture>& installed, const QString& query,
                             const std::vector<int>* within = nullptr);

// What reading a chosen file gives: the fixture with every mode mapped, or the refusal.
struct ReadDefinition {
  ForeignFixture fixture;
  std::vector<MappedFixture> mapped;  // one per mode, in the fixture's order
};
using DefinitionOrError = std::variant<ReadDefinition, ForeignReadError>;

// The modal "Import Fixture" window: search the installed fixtures or pick a file, choose
// a mode, check the preview, Apply. Nothing is written anywhere; the caller takes Result().
// Listing, reading names and reading the chosen file happen on worker threads; the window
// never waits for them: closing abandons what is still running.
class ImportWindow : public QDialog {
  Q_OBJECT

 public:
  explicit ImportWindow(QWidget* parent = nullptr);
  ~ImportWindow() override;

  // Starts reading path as the chosen fixture (File..., a dropped file); fixtureLoaded
  // follows. A file that cannot be read is reported in a message box naming it; the
  // window then shows no fixture.
  void LoadFile(const QString& path);

  // A file handed in from outside (dropped, named on the command line): when it is
  // refused, the window closes after the message instead of staying open on nothing.
  void CloseIfRefused() { closeIfRefused_ = true; }

  // The chosen mode mapped, with the name as edited; empty until a mode that fits is
  // chosen, and while the list's filter hides the chosen fixture.
  std::optional<MappedFixture> Result() const;

  // Asked when Apply is pressed, before the window closes: false keeps it open with the
  // pick as it is (the editor's "save changes?" question answered Cancel).
  void SetApplyCheck(std::function<bool()> check) { applyCheck_ = std::move(check); }

  // True once the folders are walked, and once the makers and models read from the files
  // have replaced the file names.
  bool Listed() const { return listed_; }
  bool NamesRead() const { return namesRead_; }
  // True while a chosen file is being read.
  bool Reading() const { return reading_; }

  // The reader of chosen files; tests put a slow one in its place. Called on a worker
  // thread with a stop flag it may check; an empty function restores the real one.
  using Reader = std::function<DefinitionOrError(const QString& path, const std::atomic_bool& stop)>;
  static void SetReaderForTests(Reader reader);

  QLineEdit* search = nullptr;
  QLabel* matches = nullptr;  // how many fixtures match, or what to try when none does
  QListView* fixtures = nullptr;
  QListWidget* modes = nullptr;
  QPushButton* fileButton = nullptr;
  QLabel* fitLine = nullptr;  // channels of the mode that get no row
  QTableWidget* preview = nullptr;
  QLabel* notes = nullptr;  // the reader's notes that belong to no channel of the mode
  QProgressBar* busy = nullptr;
  QLabel* macros = nullptr;
  QLineEdit* name = nullptr;
  QPushButton* apply = nullptr;
  QPushButton* cancel = nullptr;

 Q_SIGNALS:
  // The folders have been walked (file names in the list).
  void listingDone();
  // The names read from the files have been taken in.
  void namesReadDone();
  // A chosen file has been read (ok) or refused.
  void fixtureLoaded(bool ok);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Filter();
  void ChooseListed(int row);
  void ChooseMode(int row);
  void ShowPreview();
  void ChooseFile();
  void ClearFixture();
  void TryApply();
  void UpdateApply();
  void UpdateBusy();
  void StartListing();
  void TakeList(std::vector<InstalledFixture> list, bool listed, bool named);
  void TakeDefinition(quint64 generation, const QString& path, DefinitionOrError result);
  int ShownRowOf(const QString& path) const;

  std::vector<InstalledFixture> installed_;
  std::vector<int> shown_;  // indexes into installed_ of the list's rows
  QString shownQuery_;      // the folded query shown_ answers; empty: not one to narrow
  bool shownNear_ = false;  // shown_ holds rows found one typo off
  importwindow::FixtureListModel* listModel_ = nullptr;
  std::optional<ReadDefinition> read_;
  std::optional<MappedFixture> mapped_;
  QString chosenPath_;           // the file whose fixture is shown or being read
  bool chosenFromList_ = false;  // picked in the list (File... and drops are not)
  std::shared_ptr<importwindow::Mailbox> mailbox_;
  std::shared_ptr<std::atomic_bool> listStop_;
  std::shared_ptr<std::atomic_bool> readStop_;
  quint64 generation_ = 0;
  std::function<bool()> applyCheck_;
  bool listed_ = false;
  bool namesRead_ = false;
  bool reading_ = false;
  bool closeIfRefused_ = false;
};
