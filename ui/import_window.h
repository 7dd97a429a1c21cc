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
#include "fixture_search.h"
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

// The folders searched for installed fixture definitions: the system's (qlcplus-data)
// first, then the user's own. Tests and benchmarks point them elsewhere; an empty list
// restores them. Every folder after the first counts as the user's.
QStringList FixtureFolders();
void SetFixtureFolders(const QStringList& folders);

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
  bool event(QEvent* event) override;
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
  void FinishOpening();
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
  // Past the first paint: the list is being filled (openQueued_: about to be).
  bool opened_ = false;
  bool openQueued_ = false;
  static constexpr int kOpenAnywayMs = 500;
  bool listed_ = false;
  bool namesRead_ = false;
  bool reading_ = false;
  bool closeIfRefused_ = false;
};
