#pragma once

#include <QDialog>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue_mapping.h"
#include "foreign_fixture.h"

class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QPushButton;
class QStringListModel;
class QTableWidget;
class QThread;

// One installed fixture file as the list shows it.
struct InstalledFixture {
  QString path;
  QString maker;
  QString model;
  QString key;  // "maker model" in lower case, what the search looks through
};

// The folders searched for installed QLC+ definitions: the system's (qlcplus-data) and
// the user's own. Tests and benchmarks point them elsewhere; an empty list restores them.
QStringList FixtureFolders();
void SetFixtureFolders(const QStringList& folders);

// Every .qxf file below the folders, maker and model taken from the file names (the
// maker's folder, the file name without the maker): no file is opened, so the list is
// ready at once. The window reads the files' own names afterwards, in the background.
std::vector<InstalledFixture> ListInstalledFixtures(const QStringList& folders);

// The modal "Import Fixture" window: search the installed fixtures or pick a file, choose
// a mode, check the preview, Apply. Nothing is written anywhere; the caller takes Result().
class ImportWindow : public QDialog {
  Q_OBJECT

 public:
  explicit ImportWindow(QWidget* parent = nullptr);
  ~ImportWindow() override;

  // Reads path as the chosen fixture (File..., a dropped file). A file that cannot be
  // read is reported in a message box naming it; the window then shows no fixture.
  bool LoadFile(const QString& path);

  // The chosen mode mapped, with the name as edited; empty until a mode that fits is
  // chosen.
  std::optional<MappedFixture> Result() const;

  // True once the makers and models read from the files have replaced the file names.
  bool NamesRead() const { return namesRead_; }

  QLineEdit* search = nullptr;
  QListView* fixtures = nullptr;
  QListWidget* modes = nullptr;
  QPushButton* fileButton = nullptr;
  QTableWidget* preview = nullptr;
  QLabel* macros = nullptr;
  QLineEdit* name = nullptr;
  QPushButton* apply = nullptr;
  QPushButton* cancel = nullptr;

 Q_SIGNALS:
  // The background reading of the files' names has been taken in.
  void namesReadDone();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Filter(const QString& text);
  void ChooseListed(int row);
  void ChooseMode(int row);
  void ShowPreview();
  void ChooseFile();
  void ClearFixture();
  void StartReadingNames();
  void TakeNames(const std::vector<InstalledFixture>& named);

  std::vector<InstalledFixture> installed_;
  std::vector<int> shown_;  // indexes into installed_ of the list's rows
  QStringListModel* listModel_ = nullptr;
  std::optional<ForeignFixture> fixture_;
  std::optional<MappedFixture> mapped_;
  std::optional<MappedFixture> libraryMapped_;  // a library file: its one mode, as read
  QThread* reader_ = nullptr;
  std::shared_ptr<std::atomic_bool> stop_;
  bool namesRead_ = false;
  bool noFixtures_ = false;
};
