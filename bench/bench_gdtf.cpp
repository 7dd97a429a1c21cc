// Reading and mapping a GDTF file with a description.xml of about 200 KB (opening the
// archive, inflating, reading the description, the neutral fixture, every mode mapped)
// against QXmlStreamReader reading the same XML, every element's attributes included,
// without mapping. The ratio of the two means, measured in the same run, is printed last.
#include <benchmark/benchmark.h>
#include <quazip.h>
#include <quazipfile.h>
#include <unistd.h>

#include <QBuffer>
#include <QXmlStreamReader>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "catalogue_mapping.h"
#include "gdtf_reader.h"

using namespace Qt::StringLiterals;

namespace {

// A moving head's description as exporters write it: attribute definitions, then modes of
// 40 channels whose functions have channel sets (wheel slots), until it passes 200 KB.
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
  for (int c = 0; c < 40; ++c) xml += "<Geometry Name=\"Cell_" + QByteArray::number(c) + "\"/>";
  xml += "</Geometry></Geometries>\n    <DMXModes>\n";
  for (int mode = 0; xml.size() < 200 * 1024; ++mode) {
    xml += "      <DMXMode Name=\"Mode " + QByteArray::number(mode) +
           "\" Geometry=\"Base\"><DMXChannels>\n";
    for (int c = 0; c < 40; ++c) {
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

QByteArray Zipped(const QByteArray& description) {
  QBuffer buffer;
  {
    QuaZip zip(&buffer);
    zip.open(QuaZip::mdCreate);
    QuaZipFile file(&zip);
    file.open(QIODevice::WriteOnly, QuaZipNewInfo(u"description.xml"_s));
    file.write(description);
    file.close();
    zip.close();
  }
  return buffer.data();
}

const QByteArray& Description() {
  static const QByteArray xml = BigDescription();
  return xml;
}

void ReadAndMap(benchmark::State& state) {
  const QByteArray archive = Zipped(Description());
  for ([[maybe_unused]] auto _ : state) {
    const auto result = ReadGdtfBytes(archive);
    const auto* fixture = std::get_if<ForeignFixture>(&result);
    if (fixture == nullptr) {
      state.SkipWithError("the archive does not read");
      break;
    }
    for (int m = 0; m < int(fixture->modes.size()); ++m)
      benchmark::DoNotOptimize(MapMode(*fixture, m));
  }
  state.counters["description_bytes"] = double(Description().size());
}

void XmlStreamReaderAlone(benchmark::State& state) {
  const QByteArray& xml = Description();
  for ([[maybe_unused]] auto _ : state) {
    QXmlStreamReader reader(xml);
    qsizetype seen = 0;
    while (!reader.atEnd()) {
      if (reader.readNext() == QXmlStreamReader::StartElement) seen += reader.attributes().size();
    }
    benchmark::DoNotOptimize(seen);
  }
}

// Many short repetitions, interleaved (see main), so that a burst of load from other
// processes falls on both sides alike.
BENCHMARK(ReadAndMap)->Repetitions(20)->MinTime(0.1)->Unit(benchmark::kMillisecond);
BENCHMARK(XmlStreamReaderAlone)->Repetitions(20)->MinTime(0.1)->Unit(benchmark::kMillisecond);

class MeanReporter : public benchmark::ConsoleReporter {
 public:
  MeanReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean" && !run.error_occurred)
        means[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> means;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  std::printf("description.xml: %lld bytes\n", static_cast<long long>(Description().size()));
  MeanReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto gdtf = reporter.means.find("ReadAndMap");
  const auto baseline = reporter.means.find("XmlStreamReaderAlone");
  if (gdtf == reporter.means.end() || baseline == reporter.means.end() || baseline->second <= 0) {
    std::printf("gdtf import ratio: not measured\n");
    return 1;
  }
  std::printf(
      "gdtf import ratio: %.2f (target <= 1.5; read and map against QXmlStreamReader alone)\n",
      gdtf->second / baseline->second);
  benchmark::Shutdown();
  return 0;
}
