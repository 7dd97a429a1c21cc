// Any bytes through the QLC+ reader and the catalogue mapping: never a crash or undefined
// behaviour; the byte-level reader either hands the bytes over or gives exactly what Qt's
// XML reader gives, and ReadQxf gives Qt's reader's result; what is read maps every mode
// onto catalogue rows and types that exist, and the record it fills holds only values the
// editor can show.
#include <QByteArrayView>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "catalogue_mapping.h"
#include "import_service.h"
#include "qxf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArrayView bytes(data, static_cast<qsizetype>(size));
  auto result = ReadQxf(bytes);
  const auto throughQt = ReadQxfThroughQt(bytes);
  if (!(result == throughQt)) std::abort();
  if (const auto fast = ReadQxfFast(bytes); fast && !(*fast == throughQt)) std::abort();
  if (auto* error = std::get_if<ForeignReadError>(&result)) {
    if (error->text.isEmpty()) std::abort();  // a refusal always says why
    return 0;
  }
  const ForeignFixture& fixture = std::get<ForeignFixture>(result);
  if (fixture.modes.empty()) std::abort();
  // As the import service does before anything maps: past a budget the file is refused.
  if (const auto over = ImportBudgetExceeded(fixture)) {
    if (over->text.isEmpty()) std::abort();
    return 0;
  }
  for (int m = 0; m < static_cast<int>(fixture.modes.size()); ++m) {
    const MappedFixture mapped = MapMode(fixture, m);
    if (mapped.channels.size() != static_cast<size_t>(fixture.modes[m].channels.size()))
      std::abort();
    if (mapped.proposedName.size() > 8) std::abort();
    for (const MappedChannel& c : mapped.channels)
      if (c.attribute < 0 || c.attribute >= kAttributeRows || c.type < 0 || c.type >= kTypeRows)
        std::abort();
    FixtureDefinition record{};
    FillRecord(mapped, record);
    if (record.Channels < 0 || record.Channels > kEditorChannels) std::abort();
    for (int j = 0; j < kEditorMacros; ++j)
      if (record.MacroChannel[j] > record.Channels || record.MacroEnabled[j] > 1) std::abort();
  }
  return 0;
}
