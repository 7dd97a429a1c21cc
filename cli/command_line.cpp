#include "command_line.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>
#include <variant>

#include "catalogue_mapping.h"
#include "conversions.h"
#include "fixture_search.h"
#include "fixture_source.h"
#include "import_service.h"
#include "library_writer.h"
#include "safe_write.h"

using namespace Qt::StringLiterals;

namespace {

struct Options {
  QCommandLineOption make{u"make"_s, u"从 SOURCE 生成灯库文件 OUTPUT。"_s, u"OUTPUT"_s};
  QCommandLineOption makeAll{u"make-all"_s,
                             u"为每个 SOURCE 在 FOLDER 中生成一个灯库文件，以灯具名称命名。"_s,
                             u"FOLDER"_s};
  QCommandLineOption mode{u"mode"_s, u"与 --make 一起：灯具文件的模式（默认：第一个能放下全部通道的模式）。"_s,
                          u"NAME"_s};
  QCommandLineOption list{u"list"_s, u"列出已安装灯具中包含全部 WORDS 的灯具及其模式。"_s};
  QCommandLineOption replace{u"replace"_s,
                             u"与 --make-all 一起：FOLDER 中已有的同名灯库文件被替换（默认不替换，该源被拒绝）。"_s};
};

void SetUp(QCommandLineParser& parser, const Options& options) {
  parser.setApplicationDescription(
      u"VarekLib：编辑灯具定义（*.set），生成灯库文件（*.r20）。\n"
      u"  vareklib [FILE]                         打开 .set、.r20、.qxf 或 .gdtf 文件\n"
      u"  vareklib --make OUTPUT SOURCE [--mode NAME]\n"
      u"  vareklib --make-all FOLDER [--replace] SOURCE...\n"
      u"  vareklib --list [WORDS...]\n"
      u"退出状态：0 已写入，1 被拒绝（未写入），2 命令行有误。"_s);
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption(options.make);
  parser.addOption(options.makeAll);
  parser.addOption(options.mode);
  parser.addOption(options.list);
  parser.addOption(options.replace);
  parser.addPositionalArgument(u"FILE|SOURCE|WORDS"_s, u"要打开的文件、源文件或搜索词。"_s,
                               u"[FILE | SOURCE... | WORDS...]"_s);
}

CommandLineRequest Usage(const QString& why) {
  CommandLineRequest request;
  request.action = CommandLineRequest::Action::Usage;
  request.usageError = why;
  return request;
}

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

// One source as --make-all handles it.
struct Planned {
  QString source;
  QString fileName;  // in the folder
  QByteArray bytes;  // the library file, encoded
  QString refusal;   // why it is not written
  bool taken = false;     // something stands under that name in the folder
  bool replaces = false;  // a file of that name is there and --replace allows replacing it
  bool added = false;     // handed to the batch
};

// Reads a source and composes its library file.
void Prepare(Planned& plan) {
  auto read = ReadSource(plan.source);
  if (auto* error = std::get_if<SourceError>(&read)) {
    plan.refusal = error->text;
    return;
  }
  const EditorSnapshot& snapshot = std::get<EditorSnapshot>(read);
  plan.fileName = LibraryFileNameFor(snapshot.name);
  auto composed = ComposeLibraryText(snapshot);
  if (auto* field = std::get_if<FieldError>(&composed)) {
    plan.refusal = FieldErrorLine(*field, false);
    return;
  }
  plan.bytes = EncodeLibraryText(std::get<QString>(composed));
}

// Prepares every plan on as many threads as there are cores (the sources are independent;
// reading and mapping them is most of the work), calling done(k) on this thread for each
// one this thread finished, in no particular order. Each library file goes to the batch as
// soon as it is made, so that its temporary file is written while other sources are read;
// none takes its name before the batch is finished.
void PrepareAll(std::vector<Planned>& plans, const QDir& into, bool replace, FileBatch& batch,
                const std::function<void(int)>& done) {
  std::atomic_int next = 0;
  const auto work = [&](const std::function<void(int)>& each) {
    for (int k = next++; k < int(plans.size()); k = next++) {
      Planned& plan = plans[k];
      Prepare(plan);
      if (plan.refusal.isEmpty()) {
        // Without --replace a file of that name is refused by the batch, no temporary
        // file made; a link to nothing is seen here and dropped with the rest.
        plan.taken = batch.Add(k, {into.filePath(plan.fileName), plan.bytes, replace});
        plan.added = true;
      }
      if (each) each(k);
    }
  };
  const int helpers =
      std::clamp(int(std::thread::hardware_concurrency()) - 1, 0, int(plans.size()) - 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < helpers; ++t) threads.emplace_back(work, std::function<void(int)>());
  work(done);
  for (std::thread& thread : threads) thread.join();
}

int Make(const CommandLineRequest& request, CommandStreams s) {
  const QString& source = request.sources.constFirst();
  auto read = ReadSource(source, request.mode);
  if (auto* error = std::get_if<SourceError>(&read)) {
    s.err << u"vareklib: %1: %2"_s.arg(Native(source), error->text) << Qt::endl;
    return kExitRefused;
  }
  const EditorSnapshot& snapshot = std::get<EditorSnapshot>(read);
  if (std::optional<CommandError> error = WriteLibraryFile(request.output, snapshot)) {
    if (auto* field = std::get_if<FieldError>(&*error))
      s.err << u"vareklib: %1: %2"_s.arg(Native(source), FieldErrorLine(*field, false)) << Qt::endl;
    else
      s.err << u"vareklib: %1: 无法保存文件：%2"_s.arg(Native(request.output),
                                                       std::get<FileError>(*error).Describe())
            << Qt::endl;
    return kExitRefused;
  }
  s.out << u"已生成 %1（%2，%3 个通道）"_s.arg(Native(request.output), FixtureName(snapshot.name))
               .arg(std::clamp<int>(snapshot.channelCount, 0, 42))
        << Qt::endl;
  return kExitDone;
}

int MakeAll(const CommandLineRequest& request, CommandStreams s) {
  const QFileInfo folder(request.folder);
  if (!folder.isDir()) {
    s.err << u"vareklib: %1: 不是文件夹"_s.arg(Native(request.folder)) << Qt::endl;
    return kExitRefused;
  }
  const int total = int(request.sources.size());
  int shown = 0;
  auto progress = [&](const QString& what) {
    if (!s.terminal) return;
    s.err << u"\r\x1b[K[%1/%2] %3"_s.arg(++shown).arg(total).arg(what) << Qt::flush;
  };

  // Everything is read first, so that two sources that would write the same file are
  // known before either takes its name. FAT and exFAT ignore case: so does the comparison.
  const QDir into(request.folder);
  std::vector<Planned> plans(total);
  for (int k = 0; k < total; ++k) plans[k].source = request.sources[k];
  FileBatch batch(plans.size());
  PrepareAll(plans, into, request.replace, batch,
             [&](int k) { progress(QFileInfo(plans[k].source).fileName()); });

  QHash<QString, std::vector<int>> byName;
  for (int k = 0; k < total; ++k)
    if (!plans[k].fileName.isEmpty()) byName[plans[k].fileName.toLower()].push_back(k);
  for (const std::vector<int>& same : std::as_const(byName)) {
    if (same.size() < 2) continue;
    for (int k : same) {
      QStringList others;
      for (int other : same)
        if (other != k) others << Native(plans[other].source);
      if (plans[k].refusal.isEmpty())
        plans[k].refusal = u"与 %1 同名（%2），两个都不写入"_s.arg(others.join(u"、"_s),
                                                             plans[k].fileName);
    }
  }

  // A file already in the folder is a technician's earlier work: it is replaced only when
  // asked to, and each one replaced is said.
  int writing = 0;
  for (int k = 0; k < total; ++k) {
    Planned& plan = plans[k];
    if (plan.refusal.isEmpty() && plan.taken) {
      if (request.replace)
        plan.replaces = true;
      else
        plan.refusal = u"%1 已存在，未替换（要替换请加 --replace）"_s.arg(
            Native(into.filePath(plan.fileName)));
    }
    if (!plan.added) continue;
    if (plan.refusal.isEmpty())
      ++writing;
    else
      batch.Drop(k);
  }
  if (writing > 0) progress(u"写入 %1 个文件"_s.arg(writing));
  const std::vector<std::optional<FileError>> written = batch.Finish();
  for (int k = 0; k < total; ++k) {
    Planned& plan = plans[k];
    const std::optional<FileError>& error = written[k];
    if (!plan.refusal.isEmpty() || !error || error->ContentInPlace()) continue;
    const QString target = into.filePath(plan.fileName);
    if (error->code == EEXIST && !plan.replaces)  // appeared since it was looked for
      plan.refusal = u"%1 已存在，未替换（要替换请加 --replace）"_s.arg(Native(target));
    else
      plan.refusal = u"无法保存文件 %1：%2"_s.arg(Native(target), error->Describe());
  }
  if (s.terminal) s.err << u"\r\x1b[K"_s << Qt::flush;

  int done = 0;
  for (int k = 0; k < total; ++k) {
    const Planned& plan = plans[k];
    if (!plan.refusal.isEmpty()) {
      s.err << u"vareklib: %1: %2"_s.arg(Native(plan.source), plan.refusal) << Qt::endl;
      continue;
    }
    ++done;
    QString line = u"%1 -> %2"_s.arg(Native(plan.source), Native(into.filePath(plan.fileName)));
    if (plan.replaces) line += u"（已替换）"_s;
    if (written[k]) line += u"（%1）"_s.arg(written[k]->Describe());
    s.out << line << Qt::endl;
  }
  s.out << u"已写入 %1 个，拒绝 %2 个，共 %3 个"_s.arg(done).arg(total - done).arg(total)
        << Qt::endl;
  return done == total ? kExitDone : kExitRefused;
}

int List(const CommandLineRequest& request, const std::vector<InstalledFixture>& installed,
         CommandStreams s) {
  // The import window's search, over the names the window shows before it has read the
  // files.
  int found = 0;
  for (const int row : SearchFixtures(installed, request.words.join(u' ')).rows) {
    const InstalledFixture& f = installed[row];
    ++found;
    auto read = ReadImportFile(f.path);
    if (auto* error = std::get_if<ForeignReadError>(&read)) {
      s.out << u"%1  %2  (%3)"_s.arg(f.maker, f.model, Native(f.path)) << Qt::endl;
      s.out << u"    无法读取：%1"_s.arg(error->text) << Qt::endl;
      continue;
    }
    const ImportedFile& file = std::get<ImportedFile>(read);
    const ForeignFixture& fixture = file.fixture;
    const QString maker = fixture.maker.isEmpty() ? f.maker : fixture.maker;
    const QString model = fixture.model.isEmpty() ? f.model : fixture.model;
    s.out << u"%1  %2  [%3]  (%4)"_s.arg(maker, model, ProposedNameFor(fixture), Native(f.path))
          << Qt::endl;
    for (int m = 0; m < int(fixture.modes.size()); ++m) {
      const MappedFixture mapped = MapImportedMode(file, m);
      const int count = int(fixture.modes[m].channels.size());
      QString state;
      if (!mapped.fits)
        state = u"超过 42 个通道"_s;
      else if (const int unplaced = UnplacedChannels(mapped); unplaced > 0)
        state = u"%1 个通道未放置"_s.arg(unplaced);
      else
        state = u"全部通道已放置"_s;
      s.out << u"    %1: %2 个通道，%3"_s.arg(fixture.modes[m].name).arg(count).arg(state)
            << Qt::endl;
    }
  }
  s.out << u"找到 %1 个灯具"_s.arg(found) << Qt::endl;
  return found > 0 ? kExitDone : kExitRefused;
}

}  // namespace

CommandLineRequest ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  const Options options;
  SetUp(parser, options);
  if (!parser.parse(arguments)) return Usage(parser.errorText());
  using Action = CommandLineRequest::Action;
  CommandLineRequest request;
  if (parser.isSet(u"help"_s) || parser.isSet(u"help-all"_s)) {
    request.action = Action::Help;
    return request;
  }
  if (parser.isSet(u"version"_s)) {
    request.action = Action::Version;
    return request;
  }
  const QStringList positional = parser.positionalArguments();
  const int verbs = int(parser.isSet(options.make)) + int(parser.isSet(options.makeAll)) +
                    int(parser.isSet(options.list));
  if (verbs > 1) return Usage(u"--make、--make-all 和 --list 只能选一个"_s);
  if (parser.values(options.make).size() > 1 || parser.values(options.makeAll).size() > 1 ||
      parser.values(options.mode).size() > 1)
    return Usage(u"同一选项只能给一次"_s);
  if (parser.isSet(options.mode) && !parser.isSet(options.make))
    return Usage(u"--mode 只能与 --make 一起使用"_s);
  if (parser.isSet(options.replace) && !parser.isSet(options.makeAll))
    return Usage(u"--replace 只能与 --make-all 一起使用"_s);
  if (parser.isSet(options.make)) {
    if (positional.size() != 1) return Usage(u"--make 需要一个 OUTPUT 和一个 SOURCE"_s);
    request.action = Action::Make;
    request.output = parser.value(options.make);
    request.sources = positional;
    request.mode = parser.value(options.mode);
    if (request.output.isEmpty()) return Usage(u"--make 的 OUTPUT 不能为空"_s);
    if (parser.isSet(options.mode) && request.mode.isEmpty())
      return Usage(u"--mode 的 NAME 不能为空"_s);
    return request;
  }
  if (parser.isSet(options.makeAll)) {
    if (positional.isEmpty()) return Usage(u"--make-all 需要一个 FOLDER 和至少一个 SOURCE"_s);
    request.action = Action::MakeAll;
    request.folder = parser.value(options.makeAll);
    request.sources = positional;
    request.replace = parser.isSet(options.replace);
    if (request.folder.isEmpty()) return Usage(u"--make-all 的 FOLDER 不能为空"_s);
    // "--make-all --replace stick": the option took the place of the folder.
    if (request.folder.startsWith(u'-'))
      return Usage(u"--make-all 后应先写 FOLDER（“%1”是选项；选项请写在 FOLDER 之后）"_s.arg(
          request.folder));
    return request;
  }
  if (parser.isSet(options.list)) {
    request.action = Action::List;
    request.words = positional;
    return request;
  }
  if (positional.size() > 1) return Usage(u"只能打开一个文件"_s);
  request.action = Action::Window;
  if (!positional.isEmpty()) request.file = positional.constFirst();
  return request;
}

QString LibraryFileNameFor(const QString& nameBoxText) {
  QString name = FixtureName(nameBoxText);
  for (QChar& c : name) {
    if (c.unicode() < 0x20 || c == u'\x7f' || QStringView(u"/\\:*?\"<>|").contains(c)) c = u'_';
  }
  while (!name.isEmpty() && (name.back() == u' ' || name.back() == u'.')) name.chop(1);
  if (name.isEmpty()) name = u"User"_s;
  return name + u".r20"_s;
}

void KeepFreedMemoryForCommands() {
  // A source's bytes, its fixture and its library file are freed before the next source
  // is read. By default the allocator returns memory above 128 KiB to the system at once
  // and gives blocks of 128 KiB and more their own mapping, so each source touched fresh
  // pages again, and each new page is a fault. A command that ends soon keeps them.
  ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  ::mallopt(M_TOP_PAD, 1024 * 1024);
}

int RunCommand(const CommandLineRequest& request, const std::vector<InstalledFixture>& installed,
               CommandStreams streams) {
  using Action = CommandLineRequest::Action;
  switch (request.action) {
    case Action::Help: {
      QCommandLineParser parser;
      const Options options;
      SetUp(parser, options);
      streams.out << parser.helpText() << Qt::flush;
      return kExitDone;
    }
    case Action::Version:
      streams.out << u"VarekLib %1"_s.arg(QString::fromLatin1(VAREK_VERSION)) << Qt::endl;
      return kExitDone;
    case Action::Usage:
      streams.err << u"vareklib: %1\n用法见 vareklib --help"_s.arg(request.usageError) << Qt::endl;
      return kExitUsage;
    case Action::Make:
      return Make(request, streams);
    case Action::MakeAll:
      return MakeAll(request, streams);
    case Action::List:
      return List(request, installed, streams);
    case Action::Window:
      break;
  }
  return kExitUsage;
}
