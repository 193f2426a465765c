/*
 * Turns the records and status of a pulse run into its closing summary, as a line of text or a
 * JSON object. Edge errors go one at a time into a histogram of fixed size, while counts, times
 * and rights are copied from an engine status. The two writers work out percentiles and seconds
 * from the summary when they are called, so records and status have to be taken in before that.
 */
#include "generator/run_summary.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "platform/services/clock.h"

namespace pyx::generator {

// Above the exact range the top bit picks a group of 512 buckets and the nine bits below it pick
// one in the group. For 3000, top is 11 and shift is 2, so 3000 >> 2 is 750, sub is 238 and the
// bucket is 1024 + 512 + 238 = 1774.
size_t ErrorHistogram::BucketOf(uint64_t value) {
  if (value < (uint64_t{1} << kExactBits)) return static_cast<size_t>(value);
  const int top = 63 - std::countl_zero(value);  // kExactBits or more
  const int shift = top - (kExactBits - 1);
  const uint64_t sub = (value >> shift) - kSubBuckets;  // 0 .. kSubBuckets - 1
  return (size_t{1} << kExactBits) + static_cast<size_t>(top - kExactBits) * kSubBuckets + sub;
}

// Undoes BucketOf down to the bucket's lower edge: 1774 lies 750 above the exact buckets, which
// gives top 11 and sub 238 + 512, and 750 << 2 is 3000. The values 3000 to 3003 share that bucket
// and come back as 3000. A change to one of the two functions needs the same change in the other.
int64_t ErrorHistogram::LowestIn(size_t bucket) {
  if (bucket < (size_t{1} << kExactBits)) return static_cast<int64_t>(bucket);
  const size_t above = bucket - (size_t{1} << kExactBits);
  const int top = static_cast<int>(above / kSubBuckets) + kExactBits;
  const uint64_t sub = above % kSubBuckets + kSubBuckets;
  return static_cast<int64_t>(sub << (top - (kExactBits - 1)));
}

// The shift has to match BucketOf's: 3000 has its top bit at 11, so its step is 1 << 2, or 4 ns.
// The sign is dropped first, so -3000 gives 4 as well.
int64_t ErrorHistogram::StepAt(int64_t value) {
  const uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
  if (magnitude < (uint64_t{1} << kExactBits)) return 1;
  const int top = 63 - std::countl_zero(magnitude);
  return int64_t{1} << (top - (kExactBits - 1));
}

void ErrorHistogram::Add(int64_t errorNs) {
  // Clamped before anything is counted, so an early edge still takes a rank in the percentiles and
  // max_ never falls below 0.
  const uint64_t value = errorNs < 0 ? 0 : static_cast<uint64_t>(errorNs);
  ++counts_[BucketOf(value)];
  ++count_;
  max_ = std::max(max_, static_cast<int64_t>(value));
}

int64_t ErrorHistogram::Percentile(double fraction) const {
  if (count_ == 0) return 0;
  // Rounding up gives the nearest rank: half of 5 records is 2.5, which makes rank 3. A fraction
  // of 0 would give rank 0, so the rank is held at 1 or more.
  return AtRank(std::max<uint64_t>(
      1, static_cast<uint64_t>(std::ceil(fraction * static_cast<double>(count_)))));
}

int64_t ErrorHistogram::AtRank(uint64_t rank) const {
  // The last rank gets the exact maximum, not its bucket's lower edge; with fewer than 100 edges
  // p99 therefore equals max.
  if (rank >= count_) return max_;
  uint64_t seen = 0;
  for (size_t bucket = 0; bucket < counts_.size(); ++bucket) {
    seen += counts_[bucket];
    if (seen >= rank) return std::min(LowestIn(bucket), max_);
  }
  return max_;
}

void RunSummary::Add(const EdgeRecord& record) {
  if (record.kind == EdgeRecord::Kind::Scheduled) errors.Add(record.errorNs());
}

void RunSummary::TakeRights(const EngineStatus& status) {
  realTimeAllowed = status.realTimeAllowed;
  realTime = status.realTime;
  memoryLocked = status.memoryLocked;
  usableCpus = status.usableCpus;
  spinCapped = status.spinCapped;
}

// Overwrites and does not add, so the last status taken counts. The errors and the measurement are
// left as they are, since they do not come from the status.
void RunSummary::TakeEngineAccount(const EngineStatus& status) {
  pulses = status.pulses;
  edges = status.edges;
  missed = status.missed;
  firstEdgeNs = status.firstEdgeNs;
  endNs = status.endNs;
  lineCouldNotFollow = status.lineCouldNotFollow;
  finalWrite = status.finalWrite;
  line = status.line;
  TakeRights(status);
}

double RunSummary::seconds() const {
  // Both times are -1 until they are known. A run without a first edge, or one whose end is not
  // set yet, gives 0 and not a negative length.
  if (firstEdgeNs < 0 || endNs < firstEdgeNs) return 0;
  return static_cast<double>(endNs - firstEdgeNs) / static_cast<double>(kNanosPerSecond);
}

namespace {

struct Figures {
  double p50Us;
  double p99Us;
  double maxUs;
};

double Micros(int64_t nanos) {
  return static_cast<double>(nanos) / static_cast<double>(kNanosPerMicro);
}

Figures FiguresOf(const RunSummary& summary) {
  return {Micros(summary.errors.Percentile(0.5)), Micros(summary.errors.Percentile(0.99)),
          Micros(summary.errors.max())};
}

const char* RealTimeWord(const RunSummary& summary) {
  // The refusal is looked at first, so "no" can only mean that real-time scheduling was allowed
  // but not in use.
  if (!summary.realTimeAllowed) return "refused";
  return summary.realTime ? "yes" : "no";
}

const char* FinalWriteWord(FinalWrite finalWrite) {
  switch (finalWrite) {
    case FinalWrite::Done: return "done";
    case FinalWrite::Failed: return "failed";
    case FinalWrite::Skipped: return "skipped";
    case FinalWrite::Pending: break;
  }
  return "pending";
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }
const char* TrueFalse(bool value) { return value ? "true" : "false"; }

struct MeasuredField {
  std::string name;
  std::string value;  // as the line writes it
  bool word;          // a word: quoted in JSON
};

std::string MicrosText(const std::optional<int64_t>& ns, const char* format, bool json) {
  // A missing figure must stay apart from a measured 0.0; null goes into the JSON without quotes
  // because the field is not marked as a word.
  if (!ns) return json ? "null" : "none";
  char text[48];
  std::snprintf(text, sizeof text, format, Micros(*ns));
  // A figure that rounds to nothing has no sign: -0.0 would read as a fault.
  std::string written = text;
  // With one decimal, -40 ns is written as -0.0 and becomes 0.0, while -60 ns is written as -0.1
  // and keeps its sign because of the 1.
  if (written[0] == '-' && written.find_first_not_of("-0.") == std::string::npos)
    return written.substr(1);
  return written;
}

// The measurement's fields in their order, the same in the line and in JSON.
std::vector<MeasuredField> MeasuredFields(const EchoFigures& figures, bool json) {
  auto count = [](uint64_t value) { return MeasuredField{"", std::to_string(value), false}; };
  auto micros = [json](const std::optional<int64_t>& ns, const char* format = "%.1f") {
    return MeasuredField{"", MicrosText(ns, format, json), false};
  };
  // A vector keeps the fields in the order written here. The names stand beside the values and are
  // moved into them by the loop below, which is why count and micros leave the name empty.
  std::vector<std::pair<const char*, MeasuredField>> fields = {
      {"polarity", {"", PolarityName(figures.polarity), true}},
      {"rises_back", count(figures.rises.back)},
      {"rises_lost", count(figures.rises.lost)},
      {"falls_back", count(figures.falls.back)},
      {"falls_lost", count(figures.falls.lost)},
      {"extra", count(figures.extra)},
      {"rise_p50_us", micros(figures.rises.p50Ns)},
      {"rise_p99_us", micros(figures.rises.p99Ns)},
      {"rise_max_us", micros(figures.rises.maxNs)},
      {"fall_p50_us", micros(figures.falls.p50Ns)},
      {"fall_p99_us", micros(figures.falls.p99Ns)},
      {"fall_max_us", micros(figures.falls.maxNs)},
      {"high_change_us", micros(figures.highChangeNs)},
      {"low_change_us", micros(figures.lowChangeNs)},
      // To the nanosecond: a simulated line's is a fraction of a microsecond.
      {"resolution_us", micros(figures.resolutionNs, "%.3f")},
  };
  std::vector<MeasuredField> named;
  for (auto& [name, field] : fields) {
    field.name = name;
    named.push_back(field);
  }
  return named;
}

std::string MeasurementLine(const EchoFigures& figures) {
  std::string line = std::string(" measured=") + NameOf(figures.input);
  for (const MeasuredField& field : MeasuredFields(figures, false))
    line += " " + field.name + "=" + field.value;
  return line;
}

std::string MeasurementJson(const EchoFigures& figures) {
  // Begins with a comma and closes only its own object, so the text is valid only when put inside
  // another object after a field.
  std::string json = std::string(",\"measurement\":{\"input\":\"") + NameOf(figures.input) + "\"";
  for (const MeasuredField& field : MeasuredFields(figures, true)) {
    const bool quoted = field.word;
    json += ",\"" + field.name + "\":" + (quoted ? "\"" : "") + field.value + (quoted ? "\"" : "");
  }
  return json + "}";
}

}  // namespace

std::string SummaryLine(const RunSummary& summary) {
  const Figures figures = FiguresOf(summary);
  char line[512];
  // The casts make the counts fit %llu on platforms where uint64_t is unsigned long, as variadic
  // arguments are not converted to the format's type.
  std::snprintf(line, sizeof line,
                "pulses=%llu edges=%llu missed=%llu p50_us=%.1f p99_us=%.1f max_us=%.1f "
                "seconds=%.6f realtime=%s memory_locked=%s cpus=%d spin_capped=%s "
                "dropped=%llu percentiles_over=%llu line_follows=%s final_write=%s line=%s",
                static_cast<unsigned long long>(summary.pulses),
                static_cast<unsigned long long>(summary.edges),
                static_cast<unsigned long long>(summary.missed), figures.p50Us, figures.p99Us,
                figures.maxUs, summary.seconds(), RealTimeWord(summary),
                YesNo(summary.memoryLocked), summary.usableCpus, YesNo(summary.spinCapped),
                static_cast<unsigned long long>(summary.droppedEdges()),
                static_cast<unsigned long long>(summary.errors.count()),
                YesNo(!summary.lineCouldNotFollow), FinalWriteWord(summary.finalWrite),
                WaveLineName(summary.line).data());
  return summary.measurement ? line + MeasurementLine(*summary.measurement) : std::string(line);
}

std::string SummaryJson(const RunSummary& summary) {
  const Figures figures = FiguresOf(summary);
  char json[512];
  std::snprintf(json, sizeof json,
                "{\"pulses\":%llu,\"edges\":%llu,\"missed\":%llu,\"p50_us\":%.1f,"
                "\"p99_us\":%.1f,\"max_us\":%.1f,\"seconds\":%.6f,\"realtime\":\"%s\","
                "\"memory_locked\":%s,\"cpus\":%d,\"spin_capped\":%s,\"dropped\":%llu,"
                "\"percentiles_over\":%llu,\"line_follows\":%s,\"final_write\":\"%s\","
                "\"line\":\"%s\"}",
                static_cast<unsigned long long>(summary.pulses),
                static_cast<unsigned long long>(summary.edges),
                static_cast<unsigned long long>(summary.missed), figures.p50Us, figures.p99Us,
                figures.maxUs, summary.seconds(), RealTimeWord(summary),
                TrueFalse(summary.memoryLocked), summary.usableCpus,
                TrueFalse(summary.spinCapped), static_cast<unsigned long long>(summary.droppedEdges()),
                static_cast<unsigned long long>(summary.errors.count()),
                TrueFalse(!summary.lineCouldNotFollow), FinalWriteWord(summary.finalWrite),
                WaveLineName(summary.line).data());
  if (!summary.measurement) return json;
  std::string text = json;
  // Goes in just before the closing brace, so "line":"rts"} becomes
  // "line":"rts","measurement":{...}}. This relies on the brace being the last character, and so
  // on json having room for the whole text.
  text.insert(text.size() - 1, MeasurementJson(*summary.measurement));
  return text;
}

}  // namespace pyx::generator
