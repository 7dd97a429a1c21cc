#include "gdtf_archive.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

GdtfArchiveResult Refused(const QString& why) { return {{}, why}; }

}  // namespace

GdtfArchiveResult ReadGdtfDescription(QIODevice& archive) {
  QuaZip zip(&archive);
  if (!zip.open(QuaZip::mdUnzip)) return Refused(u"不是 GDTF 文件 (不是 zip 压缩包)"_s);
  // The count comes from the end record; the walk below never goes past it, so checking
  // it first bounds the walk.
  if (zip.getEntriesCount() > kGdtfMaxEntries)
    return Refused(u"压缩包条目过多 (超过 %1 个)"_s.arg(kGdtfMaxEntries));

  bool found = false;
  for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
    if (zip.getCurrentFileName() == kGdtfDescriptionName) {
      found = true;
      break;
    }
  }
  if (!found) {
    if (zip.getZipError() != UNZ_OK && zip.getZipError() != UNZ_END_OF_LIST_OF_FILE)
      return Refused(u"压缩包已损坏 (目录无法读取)"_s);
    return Refused(u"压缩包中没有 description.xml"_s);
  }

  QuaZipFileInfo64 info;
  quint64 declared = 0;
  if (zip.getCurrentFileInfo(&info)) declared = info.uncompressedSize;
  if (declared > quint64(kGdtfMaxDescriptionBytes))
    return Refused(
        u"description.xml 过大 (解压后超过 %1 MiB)"_s.arg(kGdtfMaxDescriptionBytes >> 20));

  QuaZipFile entry(&zip);
  if (!entry.open(QIODevice::ReadOnly)) return Refused(u"description.xml 无法解压"_s);
  // Inflated straight into the result. The size in the directory may lie: the limit holds
  // for the bytes actually inflated, one byte past it being enough to refuse.
  QByteArray text;
  qsizetype used = 0;
  text.resize(qsizetype(declared) + 1);
  for (;;) {
    if (used == text.size()) {
      if (text.size() > kGdtfMaxDescriptionBytes)
        return Refused(
            u"description.xml 过大 (解压后超过 %1 MiB)"_s.arg(kGdtfMaxDescriptionBytes >> 20));
      text.resize(std::min<qsizetype>(std::max<qsizetype>(text.size() * 2, 64 * 1024),
                                      kGdtfMaxDescriptionBytes + 1));
    }
    const qint64 got = entry.read(text.data() + used, text.size() - used);
    if (got < 0) return Refused(u"description.xml 无法解压 (数据已损坏)"_s);
    if (got == 0) break;
    used += got;
  }
  if (used > kGdtfMaxDescriptionBytes)
    return Refused(
        u"description.xml 过大 (解压后超过 %1 MiB)"_s.arg(kGdtfMaxDescriptionBytes >> 20));
  text.truncate(used);
  entry.close();
  // Closing checks the CRC against the bytes read.
  if (entry.getZipError() != UNZ_OK) return Refused(u"description.xml 已损坏 (校验和不符)"_s);
  return {text, {}};
}

GdtfArchiveResult ReadGdtfDescriptionFile(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return Refused(u"文件不存在"_s);
  if (!info.isFile()) return Refused(u"不是普通文件"_s);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return Refused(u"无法打开文件"_s);
  return ReadGdtfDescription(file);
}

GdtfArchiveResult ReadGdtfDescriptionBytes(const QByteArray& archive) {
  QBuffer buffer;
  buffer.setData(archive);
  buffer.open(QIODevice::ReadOnly);
  return ReadGdtfDescription(buffer);
}
