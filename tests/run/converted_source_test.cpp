// Sources the engine does not read as they stand, through the whole run: WAV layouts that
// field recorders, DAWs and streaming writers make (hand-built here, chunk by chunk),
// sample formats and rates the engine has no path for, files of any length. Each copy
// has the source's container, sample format, rate, channels and exact length, and
// carries every metadata chunk byte for byte after its samples.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/conversion.h"
#include "audio/source_reader.h"
#include "audio/wav_header.h"
#include "common/wav_bytes.h"
#include "run/run_fixture.h"

namespace vol::test {
namespace {

using wavtest::Chunk;
using wavtest::U16;
using wavtest::U32;

std::string Fmt(uint16_t tag, int channels, uint32_t rate, int bits) {
  const uint32_t block = static_cast<uint32_t>(channels * bits / 8);
  return Chunk("fmt ", U16(tag) + U16(static_cast<uint32_t>(channels)) + U32(rate) +
                           U32(rate * block) + U16(block) + U16(static_cast<uint32_t>(bits)));
}

std::string Padded(const std::string& chunk) { return chunk.size() % 2 ? chunk + '\0' : chunk; }

// A tone (1 kHz left, 1.25 kHz right) of `frames` frames in the sample format: integers
// at `scale` of full scale, floats as they are (scale may exceed 1).
std::string Samples(int64_t frames, int channels, int bits, bool is_float, double scale, uint32_t rate) {
  std::string s;
  for (int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double x = scale * std::sin(2 * M_PI * (c == 0 ? 1000.0 : 1250.0) * i / rate);
      if (is_float && bits == 32) {
        const float f = static_cast<float>(x);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        s += U32(u);
      } else if (is_float) {
        uint64_t u;
        std::memcpy(&u, &x, 8);
        s += U32(static_cast<uint32_t>(u)) + U32(static_cast<uint32_t>(u >> 32));
      } else if (bits == 8) {
        s += static_cast<char>(static_cast<uint8_t>(std::lround(x * 127) + 128));
      } else {
        const int64_t v = std::llround(x * (std::ldexp(1.0, bits - 1) - 1));
        for (int k = 0; k < bits / 8; ++k) s += static_cast<char>((static_cast<uint64_t>(v) >> (8 * k)) & 0xFF);
      }
    }
  }
  return s;
}

std::string Riff(const std::string& body, uint32_t size_field) { return "RIFF" + U32(size_field) + "WAVE" + body; }
std::string Riff(const std::string& body) { return Riff(body, static_cast<uint32_t>(body.size() + 4)); }

std::string DataChunk(const std::string& samples) { return Padded(Chunk("data", samples)); }

// The chunks a field recorder and a DAW leave around the data.
std::string Bext() { return Chunk("bext", std::string(256, 'D') + std::string(346, '\0')); }
std::string Ixml() { return Padded(Chunk("iXML", "<BWFXML><PROJECT>odd</PROJECT></BWFXML>x")); }
std::string InfoList() {
  const std::string inam = Padded(Chunk("INAM", std::string("Field Take 3") + '\0'));
  const std::string iart = Padded(Chunk("IART", std::string("The Recordist") + '\0'));
  return Chunk("LIST", "INFO" + inam + iart);
}
std::string Smpl() { return Chunk("smpl", std::string(36, '\x01')); }
std::string Cue() { return Chunk("cue ", U32(1) + std::string(24, '\x02')); }

struct LayoutCase {
  const char* name;
  std::function<std::string()> file;
  int channels;
  int64_t rate;
  int64_t frames;
  SampleEncoding encoding;
  std::vector<std::string> kept;   // the chunks the copy carries, whole, in order
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

constexpr int64_t kFrames = 3001;   // odd, so that pad bytes matter

const LayoutCase kLayouts[] = {
    {"FieldRecorderChunks",   // bext before fmt; iXML (odd), LIST, JUNK, smpl between; cue after
     [] {
       return Riff(Bext() + Fmt(1, 2, 48000, 24) + Ixml() + InfoList() + Chunk("JUNK", std::string(28, '\0')) +
                   Smpl() + DataChunk(Samples(kFrames, 2, 24, false, 0.3, 48000)) + Cue());
     },
     2, 48000, kFrames, SampleEncoding::kPcm24, {Bext(), Ixml(), InfoList(), Smpl(), Cue()}},
    {"OddChunkWithoutPadBeforeData",
     [] {
       return Riff(Fmt(1, 1, 44100, 24) + Chunk("odd ", "12345") + DataChunk(Samples(kFrames, 1, 24, false, 0.3, 44100)));
     },
     1, 44100, kFrames, SampleEncoding::kPcm24, {Padded(Chunk("odd ", "12345"))}},
    {"StreamedSizesFFFFFFFF",
     [] {
       return Riff(Fmt(1, 2, 44100, 16) + "data" + U32(0xFFFFFFFF) + Samples(kFrames, 2, 16, false, 0.3, 44100),
                   0xFFFFFFFF);
     },
     2, 44100, kFrames, SampleEncoding::kPcm16, {}},
    {"StreamedSizesZero",
     [] { return Riff(Fmt(1, 1, 48000, 16) + "data" + U32(0) + Samples(kFrames, 1, 16, false, 0.3, 48000), 0); },
     1, 48000, kFrames, SampleEncoding::kPcm16, {}},
    {"Rf64",
     [] {
       const std::string samples = Samples(kFrames, 2, 24, false, 0.3, 96000);
       const std::string ds64 = Chunk("ds64", U32(0) + U32(0) + U32(static_cast<uint32_t>(samples.size())) + U32(0) +
                                                  U32(kFrames) + U32(0) + U32(0));
       return "RF64" + U32(0xFFFFFFFF) + "WAVE" + ds64 + Fmt(1, 2, 96000, 24) + "data" + U32(0xFFFFFFFF) + samples;
     },
     2, 96000, kFrames, SampleEncoding::kPcm24, {}},
    {"ExtensibleFloatOverFullScale",
     [] {
       const std::string ext = U16(22) + U16(32) + U32(3) + wavtest::FloatGuid();
       const std::string fmt = Chunk("fmt ", U16(0xFFFE) + U16(2) + U32(48000) + U32(48000 * 8) + U16(8) + U16(32) + ext);
       return Riff(fmt + Chunk("fact", U32(kFrames)) + DataChunk(Samples(kFrames, 2, 32, true, 1.8, 48000)));
     },
     2, 48000, kFrames, SampleEncoding::kFloat32, {}},
    {"Float64", [] { return Riff(Fmt(3, 1, 44100, 64) + DataChunk(Samples(kFrames, 1, 64, true, 0.5, 44100))); },
     1, 44100, kFrames, SampleEncoding::kFloat64, {}},
    {"Pcm8", [] { return Riff(Fmt(1, 1, 22050, 8) + DataChunk(Samples(kFrames, 1, 8, false, 0.5, 22050))); },
     1, 22050, kFrames, SampleEncoding::kPcm8, {}},
    {"Pcm32", [] { return Riff(Fmt(1, 2, 44100, 32) + DataChunk(Samples(kFrames, 2, 32, false, 0.3, 44100))); },
     2, 44100, kFrames, SampleEncoding::kPcm32, {}},
    {"Rate8000", [] { return Riff(Fmt(1, 1, 8000, 16) + DataChunk(Samples(kFrames, 1, 16, false, 0.3, 8000))); },
     1, 8000, kFrames, SampleEncoding::kPcm16, {}},
    {"Rate32000WithInfo",
     [] { return Riff(InfoList() + Fmt(1, 2, 32000, 16) + DataChunk(Samples(kFrames, 2, 16, false, 0.3, 32000))); },
     2, 32000, kFrames, SampleEncoding::kPcm16, {InfoList()}},
    {"Rate192000", [] { return Riff(Fmt(1, 2, 192000, 24) + DataChunk(Samples(kFrames, 2, 24, false, 0.3, 192000))); },
     2, 192000, kFrames, SampleEncoding::kPcm24, {}},
    {"Rate384000", [] { return Riff(Fmt(1, 1, 384000, 24) + DataChunk(Samples(kFrames, 1, 24, false, 0.3, 384000))); },
     1, 384000, kFrames, SampleEncoding::kPcm24, {}},
    {"OneSample", [] { return Riff(Fmt(1, 1, 44100, 16) + DataChunk(Samples(1, 1, 16, false, 0.3, 44100))); },
     1, 44100, 1, SampleEncoding::kPcm16, {}},
};

std::string ReadAll(const std::string& path) {
  const std::vector<uint8_t> b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

// Every kept chunk, whole, right after the samples (and their pad byte), in order.
void ExpectChunksAfterSamples(const std::string& copy, const SourceInfo& info,
                              const std::vector<std::string>& kept) {
  const int64_t samples_end = info.data_offset + info.data_bytes + (info.data_bytes & 1);
  std::string tail = copy.substr(static_cast<size_t>(samples_end));
  std::string expected;
  for (const std::string& c : kept) expected += c;
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(wavtest::ReadU32(copy, 4), copy.size() - 8);
}

class Layouts : public RunTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layouts, ProcessedIntoACopyOfTheSameFormatAndLength) {
  const LayoutCase& c = GetParam();
  const std::string source = Path("take.wav");
  const std::string bytes = c.file();
  WriteFile(source, std::vector<uint8_t>(bytes.begin(), bytes.end()));

  const SourceInfo in = ProbeSource(source);
  ASSERT_TRUE(in.readable) << in.problem_en;
  EXPECT_EQ(in.channels, c.channels);
  EXPECT_EQ(in.sample_rate, c.rate);
  EXPECT_EQ(in.frames, c.frames);
  EXPECT_EQ(in.encoding, c.encoding);
  EXPECT_EQ(in.kept_chunks, c.kept);

  Chain chain;
  ScriptedRun obs;
  RunJob job;
  ASSERT_EQ(Run(chain, source, obs, &job), RunOutcome::kFinished);
  EXPECT_EQ(job.CopyPath, Path("take---copy.WAV"));
  const SourceInfo out = ProbeSource(job.CopyPath);
  ASSERT_TRUE(out.readable) << out.problem_en;
  EXPECT_EQ(out.container, SourceContainer::kWav);
  EXPECT_EQ(out.channels, c.channels);
  EXPECT_EQ(out.sample_rate, c.rate);
  EXPECT_EQ(out.frames, c.frames);
  EXPECT_EQ(out.encoding, c.encoding);
  const std::string copy = ReadAll(job.CopyPath);
  ExpectChunksAfterSamples(copy, out, c.kept);
  // the chain's output, not silence (a single sample may well be gated)
  if (c.frames > 1) {
    const std::string samples = copy.substr(static_cast<size_t>(out.data_offset), static_cast<size_t>(out.data_bytes));
    const char silence = c.encoding == SampleEncoding::kPcm8 ? '\x80' : '\0';
    EXPECT_NE(samples.find_first_not_of(silence), std::string::npos);
  }
  EXPECT_EQ(ReadAll(source), bytes);

  // Without metadata: the same samples, no chunks after them.
  job.StripMetadata = true;
  RunJob bare = job;
  Chain again;
  bare.Settings = &again.settings;
  bare.Engine = &again.engine;
  bare.Run = &again.run;
  AudioFormat f;
  bare.Format = &f;
  ASSERT_EQ(RunFile(bare, obs), RunOutcome::kFinished);
  const std::string stripped = ReadAll(bare.CopyPath);
  const SourceInfo s = ProbeSource(bare.CopyPath);
  EXPECT_TRUE(s.kept_chunks.empty());
  EXPECT_EQ(stripped.substr(static_cast<size_t>(s.data_offset), static_cast<size_t>(s.data_bytes)),
            copy.substr(static_cast<size_t>(out.data_offset), static_cast<size_t>(out.data_bytes)));
}

INSTANTIATE_TEST_SUITE_P(Files, Layouts, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           return std::string(info.param.name);
                         });

// A source the engine reads as it stands, with a LIST chunk before fmt: the copy's
// samples are those of the same source without the chunk, and the chunk follows them.
TEST_F(RunTest, EngineOwnSourceKeepsItsChunksAfterTheSamples) {
  const std::string samples = Samples(44100 * 3, 2, 16, false, 0.3, 44100);
  const std::string plain = Riff(Fmt(1, 2, 44100, 16) + DataChunk(samples));
  const std::string listed = Riff(InfoList() + Fmt(1, 2, 44100, 16) + DataChunk(samples));
  WriteFile(Path("plain.wav"), std::vector<uint8_t>(plain.begin(), plain.end()));
  WriteFile(Path("listed.wav"), std::vector<uint8_t>(listed.begin(), listed.end()));
  Chain a, b;
  ScriptedRun obs;
  RunJob ja, jb;
  ASSERT_EQ(Run(a, Path("plain.wav"), obs, &ja), RunOutcome::kFinished);
  ASSERT_EQ(Run(b, Path("listed.wav"), obs, &jb), RunOutcome::kFinished);
  EXPECT_FALSE(jb.Conversion);
  const std::string pa = ReadAll(ja.CopyPath), pb = ReadAll(jb.CopyPath);
  ASSERT_EQ(pb.size(), pa.size() + InfoList().size());
  EXPECT_EQ(pb.substr(44, pa.size() - 44), pa.substr(44));
  EXPECT_EQ(pb.substr(pa.size()), InfoList());
  EXPECT_EQ(wavtest::ReadU32(pb, 40), wavtest::ReadU32(pa, 40));
  EXPECT_EQ(wavtest::ReadU32(pb, 4), pb.size() - 8);
}

// Rates converted on the way in and back out keep every sample in its place: a tone
// burst after silence starts in the copy where it starts in the source.
TEST_F(RunTest, ConvertedRatesKeepTheSamplesInPlace) {
  for (uint32_t rate : {22050u, 32000u, 192000u}) {
    SCOPED_TRACE(rate);
    const int64_t onset = rate / 4, frames = rate;
    std::string samples;
    for (int64_t i = 0; i < frames; ++i) {
      const double x = i < onset ? 0 : 0.4 * std::sin(2 * M_PI * 700.0 * (i - onset) / rate + 1.0);
      samples += U16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(x * 32767))));
    }
    const std::string wav = Riff(Fmt(1, 1, rate, 16) + DataChunk(samples));
    const std::string source = Path("burst" + std::to_string(rate) + ".wav");
    WriteFile(source, std::vector<uint8_t>(wav.begin(), wav.end()));
    Chain chain;
    ScriptedRun obs;
    RunJob job;
    ASSERT_EQ(Run(chain, source, obs, &job), RunOutcome::kFinished);
    ASSERT_TRUE(job.Conversion);
    const std::string copy = ReadAll(job.CopyPath);
    ASSERT_EQ(copy.size(), wav.size());
    int64_t first = -1;
    for (int64_t i = 0; i < frames && first < 0; ++i)
      if (std::abs(static_cast<int16_t>(wavtest::ReadU16(copy, static_cast<size_t>(44 + 2 * i)))) > 3000) first = i;
    EXPECT_NEAR(static_cast<double>(first), static_cast<double>(onset), 3.0);
  }
}

// A float source over full scale comes in scaled down by its peak: no sample wraps, each
// keeps its sign and its share of the peak.
TEST_F(RunTest, FloatOverFullScaleIsScaledByItsPeak) {
  std::string samples;
  const float values[] = {2.0f, -2.0f, 1.5f, -0.25f, 0.0f, 1.0f};
  for (int rep = 0; rep < 100; ++rep)
    for (float v : values) {
      uint32_t u;
      std::memcpy(&u, &v, 4);
      samples += U32(u);
    }
  const std::string wav = Riff(Fmt(3, 1, 48000, 32) + Chunk("fact", U32(600)) + DataChunk(samples));
  WriteFile(Path("hot.wav"), std::vector<uint8_t>(wav.begin(), wav.end()));
  auto info = std::make_shared<const SourceInfo>(ProbeSource(Path("hot.wav")));
  ASSERT_TRUE(info->readable);
  const ConversionPlan plan = PlanConversion(info);
  EXPECT_EQ(plan.engine_bits, 24);
  std::unique_ptr<EngineInput> in = EngineInput::Open(plan);
  ASSERT_TRUE(in);
  EXPECT_DOUBLE_EQ(in->gain(), 0.5);
  std::vector<uint8_t> bytes(static_cast<size_t>(plan.DataLength()) + 100);
  ASSERT_TRUE(in->SeekTo(44));
  bytes.resize(in->Read(bytes.data(), bytes.size()));
  ASSERT_EQ(static_cast<int64_t>(bytes.size()), plan.DataLength());
  for (size_t i = 0; i < 600; ++i) {
    const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(bytes[3 * i]) << 8 |
                                           static_cast<uint32_t>(bytes[3 * i + 1]) << 16 |
                                           static_cast<uint32_t>(bytes[3 * i + 2]) << 24) >> 8;
    const double want = std::clamp(std::nearbyint(values[i % 6] * 0.5 * 8388608.0), -8388608.0, 8388607.0);
    EXPECT_EQ(v, want) << i;
  }
  // then the closing silence
  for (size_t i = 600 * 3; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

// An integer source at a rate of the engine's comes in without loss: the stream is the
// source's sample data, then the closing silence.
TEST_F(RunTest, IntegerSourcesComeInWithoutLoss) {
  const std::string samples = Samples(kFrames, 2, 24, false, 0.9, 44100);
  const std::string wav = Riff(Fmt(1, 2, 44100, 24) + Ixml() + InfoList() + Smpl() + Cue() + DataChunk(samples));
  WriteFile(Path("many.wav"), std::vector<uint8_t>(wav.begin(), wav.end()));
  auto info = std::make_shared<const SourceInfo>(ProbeSource(Path("many.wav")));
  const ConversionPlan plan = PlanConversion(info);
  std::unique_ptr<EngineInput> in = EngineInput::Open(plan);
  ASSERT_TRUE(in);
  std::vector<uint8_t> bytes(static_cast<size_t>(plan.DataLength()));
  ASSERT_TRUE(in->SeekTo(44));
  ASSERT_EQ(in->Read(bytes.data(), bytes.size()), bytes.size());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(samples.size())), samples);
  EXPECT_EQ(in->Read(bytes.data(), 1), 0u);
}

// A 58-minute 24-bit 96 kHz stereo recording is over 2 GB: the check of the engine's own
// files refuses it as too big, the reader takes it (sparse here: only the header is
// written) and converts it as it stands, 24 bits at 96 kHz.
TEST_F(RunTest, OverTwoGigabytesIsTaken) {
  const int64_t frames = int64_t{58} * 60 * 96000;
  const int64_t data = frames * 6;
  const std::string head = Riff(Fmt(1, 2, 96000, 24) + "data" + U32(static_cast<uint32_t>(data)),
                                static_cast<uint32_t>(36 + data));
  const std::string path = Path("long.wav");
  WriteFile(path, std::vector<uint8_t>(head.begin(), head.end()));
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(head.size() + data)), 0);
  AudioFormat f;
  const SourceCheck c = CheckAnySource(path, &f);
  EXPECT_EQ(c.check.code, kCheckOk);
  ASSERT_TRUE(c.plan);
  EXPECT_EQ(c.info->frames, frames);
  EXPECT_FALSE(c.plan->resample());
  EXPECT_EQ(c.plan->engine_bits, 24);
  EXPECT_EQ(f.DataLength, (frames + kConversionPadFrames) * 6);
}

TEST(EngineRates, ConvertedToTheNearestWindowOfTheirFamily) {
  const std::pair<int64_t, int64_t> cases[] = {
      {8000, 48000},   {11025, 44100}, {16000, 48000}, {22050, 44100}, {32000, 48000},
      {44100, 44100},  {46000, 48000}, {50000, 64000}, {64000, 64000}, {70000, 88200},
      {92000, 96000},  {96001, 96000}, {176400, 88200}, {192000, 96000}, {352800, 88200},
      {384000, 96000}};
  for (const auto& c : cases) EXPECT_EQ(EngineRateFor(c.first), c.second) << c.first;
}

}  // namespace
}  // namespace vol::test
