// Reading and mapping a GDTF file shaped like real exports: a stored description.xml of
// about 30 KB beside several hundred KB of pictures (thumbnail, wheel slots, a model's
// texture), against the least any import of it must do.
// - The program's side starts from the archive's bytes in memory (a buffer, so that the
//   disk's cache is not measured) and does all the import does once a file is open:
//   finding the end record and description.xml among the pictures, reading its bytes and
//   checking their CRC, parsing, resolving the description, the neutral fixture, every
//   mode mapped.
// - The baseline is QXmlStreamReader over description.xml's bytes already in memory (no
//   archive, no CRC), every token read and every start element's attributes fetched,
//   nothing kept.
// Alternating runs (program, baseline, baseline, program, ...), each of enough
// repetitions to take some 100 ms, timed by the thread's processor time: both sides work
// in memory and wait on nothing, and on a shared machine the wall clock would mostly
// count the time other processes hold the processor. Each pair of runs gives one ratio;
// prints medians with their interquartile ranges, details indented (among them the bytes
// the reader took from the archive, the pictures not read, and the same archive with its
// description deflated, as some exporters write it), the ratio last.
// Usage: bench_gdtf [RUNS]   (default 15)
#include <QBuffer>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "catalogue_mapping.h"
#include "gdtf_archive.h"
#include "gdtf_reader.h"
#include "zip_builder.h"

using namespace Qt::StringLiterals;
using bench::PrintRatio;
using bench::PrintValue;
using bench::ThreadSeconds;

namespace {

constexpr double kRunSeconds = 0.1;
// Channels a mode: one mode of them makes a description of about 30 KB.
constexpr int kChannels = 23;

// A moving head's description as exporters write it: attribute definitions, then modes of
// 23 channels whose functions have channel sets (wheel slots), until it passes 30 KB.
QByteArray BigDescription() {
  const char* attributes[] = {"Pan",        "Tilt",       "Dimmer",        "Shutter1", "Color1",
                              "Gobo1",      "Gobo1Pos",   "Prism1",        "Zoom",     "Focus1",
                              "Iris",       "Frost1",     "Control1",      "CTO",      "ColorSub_C",
                              "ColorSub_M", "ColorSub_Y", "PositionMSpeed"};
  QByteArray xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<GDTF DataVersion=\"1.1\">\n"
      "  <FixtureType Name=\"Bench Spot\" ShortName=\"BSPOT\" LongName=\"Bench Spot 1200\" "
      "Manufacturer=\"Varek Bench\">\n"
      "    <AttributeDefinitions><Attributes>\n";
  for (const char* a : attributes)
    xml += "      <Attribute Name=\"" + QByteArray(a) + "\" Pretty=\"" + QByteArray(a) +
           "\" Feature=\"Beam.Beam\"/>\n";
  // One geometry per channel, as on a multi-cell fixture, so that every channel name is
  // the format's Geometry_Attribute and unique in its mode.
  xml += "    </Attributes></AttributeDefinitions>\n    <Geometries><Geometry Name=\"Base\">";
  for (int c = 0; c < kChannels; ++c) xml += "<Geometry Name=\"Cell_" + QByteArray::number(c) + "\"/>";
  xml += "</Geometry></Geometries>\n    <DMXModes>\n";
  for (int mode = 0; xml.size() < 30 * 1024; ++mode) {
    xml += "      <DMXMode Name=\"Mode " + QByteArray::number(mode) +
           "\" Geometry=\"Base\"><DMXChannels>\n";
    for (int c = 0; c < kChannels; ++c) {
      const QByteArray a = attributes[c % std::size(attributes)];
      const QByteArray geometry = "Cell_" + QByteArray::number(c);
      xml += "        <DMXChannel DMXBreak=\"1\" Offset=\"" + QByteArray::number(c + 1) +
             "\" Geometry=\"" + geometry + "\" Highlight=\"None\" InitialFunction=\"" + geometry +
             "_" + a + "." + a + "." + a +
             " 1\">\n"
             "          <LogicalChannel Attribute=\"" +
             a + "\" Snap=\"No\" Master=\"None\" MibFade=\"0\">\n";
      for (int f = 0; f < 3; ++f) {
        xml += "            <ChannelFunction Name=\"" + a + " " + QByteArray::number(f + 1) +
               "\" Attribute=\"" + a + "\" DMXFrom=\"" + QByteArray::number(f * 80) +
               "/1\" Default=\"" + QByteArray::number(f * 80) +
               "/1\" PhysicalFrom=\"0\" PhysicalTo=\"1\" RealFade=\"0\">\n";
        for (int s = 0; s < 2; ++s)
          xml += "              <ChannelSet Name=\"Slot " + QByteArray::number(s + 1) +
                 "\" DMXFrom=\"" + QByteArray::number(f * 80 + s * 40) + "/1\" WheelSlotIndex=\"" +
                 QByteArray::number(s + 1) + "\"/>\n";
        xml += "            </ChannelFunction>\n";
      }
      xml += "          </LogicalChannel>\n        </DMXChannel>\n";
    }
    xml += "      </DMXChannels><Relations/><FTMacros/></DMXMode>\n";
  }
  xml += "    </DMXModes>\n  </FixtureType>\n</GDTF>\n";
  return xml;
}

// Reads and maps the archive; the modes mapped, or -1 when it does not read.
int ReadAndMap(const QByteArray& archive, size_t& sink) {
  const auto result = ReadGdtfBytes(archive);
  const auto* fixture = std::get_if<ForeignFixture>(&result);
  if (fixture == nullptr) return -1;
  for (int m = 0; m < int(fixture->modes.size()); ++m)
    sink += size_t(MapMode(*fixture, m).channels.size());
  return int(fixture->modes.size());
}

// The baseline: every token and every start element's attributes, nothing kept.
qsizetype XmlAlone(const QByteArray& xml) {
  QXmlStreamReader reader(xml);
  qsizetype seen = 0;
  while (!reader.atEnd())
    if (reader.readNext() == QXmlStreamReader::StartElement) seen += reader.attributes().size();
  return reader.hasError() ? -1 : seen;
}

// A buffer that counts the bytes read from it.
class CountingBuffer : public QBuffer {
 public:
  qint64 bytesRead = 0;

 protected:
  qint64 readData(char* data, qint64 size) override {
    const qint64 got = QBuffer::readData(data, size);
    if (got > 0) bytesRead += got;
    return got;
  }
};

// Bytes of the archive the reader takes to find and read description.xml; -1 when it fails.
qint64 BytesRead(const QByteArray& archive) {
  CountingBuffer device;
  device.setData(archive);
  if (!device.open(QIODevice::ReadOnly) || ReadGdtfDescription(device).Failed()) return -1;
  return device.bytesRead;
}

// Repetitions of body that take about kRunSeconds, from one timed call after a warm-up.
template <typename Body>
int RepetitionsFor(Body&& body) {
  body();
  const double once = ThreadSeconds(body);
  return std::max(1, int(kRunSeconds / std::max(once, 1e-6)));
}

}  // namespace

int main(int argc, char* argv[]) {
  const int runs = argc >= 2 ? std::atoi(argv[1]) : 15;
  if (runs < 1) return 2;
  const QByteArray xml = BigDescription();
  // As exporters write it: the pictures stored (they are compressed already), the
  // description stored too, between the thumbnail and the wheels' pictures.
  const auto picture = [](int bytes, quint32 seed) {
    QByteArray data(bytes, Qt::Uninitialized);
    for (char& c : data) {
      seed = seed * 1664525u + 1013904223u;  // incompressible, like a PNG's data
      c = char(seed >> 24);
    }
    return data;
  };
  std::vector<testsupport::ZipEntrySpec> entries;
  entries.push_back({u"thumbnail.png"_s, picture(96 * 1024, 1), false});
  entries.push_back({u"thumbnail.svg"_s, picture(24 * 1024, 2), false});
  entries.push_back({u"description.xml"_s, xml, false});
  for (int w = 0; w < 8; ++w)
    entries.push_back({u"wheels/gobo%1.png"_s.arg(w + 1), picture(40 * 1024, 10 + w), false});
  entries.push_back({u"models/3ds/Head.3ds"_s, picture(120 * 1024, 30), false});
  const QByteArray archive = testsupport::BuildZip(entries);
  // The same with the description deflated, as other exporters write it: a detail line.
  std::vector<testsupport::ZipEntrySpec> deflatedEntries = entries;
  deflatedEntries[2].deflate = true;
  const QByteArray deflatedArchive = testsupport::BuildZip(deflatedEntries);
  size_t sink = 0;
  const int modes = ReadAndMap(archive, sink);
  if (modes <= 0 || ReadAndMap(deflatedArchive, sink) != modes || XmlAlone(xml) <= 0) {
    std::printf("gdtf import ratio: not measured (the archive or its XML does not read)\n");
    return 1;
  }
  const int readReps = RepetitionsFor([&] { ReadAndMap(archive, sink); });
  const int deflatedReps = RepetitionsFor([&] { ReadAndMap(deflatedArchive, sink); });
  const int xmlReps = RepetitionsFor([&] { sink += size_t(XmlAlone(xml)); });

  // Milliseconds a read (or pass) per run.
  std::vector<double> read, deflatedRead, plain;
  bool ok = true;
  const auto timeReads = [&](const QByteArray& bytes, int reps, std::vector<double>& into) {
    into.push_back(ThreadSeconds([&] {
                     for (int k = 0; k < reps; ++k) ok = ok && ReadAndMap(bytes, sink) == modes;
                   }) /
                   reps * 1e3);
  };
  const auto readRun = [&] { timeReads(archive, readReps, read); };
  const auto deflatedRun = [&] { timeReads(deflatedArchive, deflatedReps, deflatedRead); };
  const auto plainRun = [&] {
    plain.push_back(ThreadSeconds([&] {
                      for (int k = 0; k < xmlReps; ++k) sink += size_t(XmlAlone(xml));
                    }) /
                    xmlReps * 1e3);
  };
  for (int run = 0; run < runs; ++run) {
    if (run % 2 == 0) {
      readRun(), plainRun(), deflatedRun();
    } else {
      deflatedRun(), plainRun(), readRun();
    }
  }
  if (!ok || sink == 0) {
    std::printf("gdtf import ratio: not measured (a repetition read differently)\n");
    return 1;
  }
  std::printf(
      "  description.xml: %lld bytes stored among %zu entries, archive %lld bytes, %d modes; "
      "%d and %d repetitions a run\n",
      static_cast<long long>(xml.size()), entries.size(), static_cast<long long>(archive.size()),
      modes, readReps,
      xmlReps);
  std::printf(
      "  bytes read from the archive: %lld, %lld with the description deflated (of it only the "
      "description, its local header, the directory and the end record)\n",
      static_cast<long long>(BytesRead(archive)),
      static_cast<long long>(BytesRead(deflatedArchive)));
  PrintValue("  read and mapped", read, "ms", "processor time", 2);
  PrintValue("  QXmlStreamReader alone", plain, "ms", "processor time", 2);
  PrintValue("  read and mapped, the description deflated", deflatedRead, "ms", "processor time",
             2);
  PrintRatio("  gdtf import ratio, the description deflated", deflatedRead, plain,
             "no target; read, inflate and map against QXmlStreamReader alone");
  PrintRatio("gdtf import ratio", read, plain,
             "target <= 1.5; read and map against QXmlStreamReader alone");
  return 0;
}
