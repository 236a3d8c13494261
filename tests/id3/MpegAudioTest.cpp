// SPDX-License-Identifier: GPL-3.0-or-later
// The MPEG audio reader: frame headers, streams built in code (Xing, Info, VBRI, junk, tags
// around the audio, cut files), and real files made by lame, sox and ffmpeg measured by ffprobe.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <sstream>
#include <vector>

#include "id3/MpegAudio.h"
#include "support/MpegFrames.h"
#include "support/TempDir.h"

namespace {

// Checks the MPEG audio reader at two levels: ParseFrameHeader on single 4-byte headers, and
// ParseMpegAudio, ReadMpegAudio and LoadMpegAudio on whole streams. The streams are built with the
// MpegFrames helpers and checked for where the duration comes from (a Xing/Info or VBRI header, a
// constant rate, or a walk over every frame), the frame count, and the first frame's offset.
// Damaged streams must read alike from a string and through a read callback. A fixture encodes
// real files with sox and lame, and RunTool and Probe compare the reader with ffprobe; that
// fixture is skipped when the tools are missing.
constexpr TFrameSpec kCbr128{};  // MPEG-1 layer III, 128 kbit/s, 48 kHz: 384 bytes, no padding

// An ID3v2.3 tag of `size` bytes in all: a title frame and padding.
std::string Id3v2Tag(std::size_t size) {
  // A TIT2 frame whose size field is 6: the encoding byte plus the five letters of "Canto".
  const std::string title = std::string("TIT2") + BigEndianBytes(6) + std::string(2, '\0') + '\0' + "Canto";
  std::string tag = std::string("ID3\x03\x00\x00", 6);
  // The header's size excludes its own 10 bytes. The sizes used here are all far above the 26
  // bytes that the header and frame need.
  const auto body = static_cast<std::uint32_t>(size - 10);
  // Syncsafe: 7 bits per byte, high byte first. For example, Id3v2Tag(1000) stores 990 as 0, 0, 7,
  // 94 (7 × 128 + 94 = 990).
  for (const int shift : {21, 14, 7, 0}) {
    tag += static_cast<char>((body >> shift) & 0x7F);
  }
  tag += title;
  tag.resize(size, '\0');
  return tag;
}

// A 128-byte ID3v1 block: "TAG", a title, then zeros.
std::string V1Block() {
  std::string block = "TAG" + std::string("Titulo");
  block.resize(128, '\0');
  return block;
}

TEST(MpegFrameHeader, FieldsOfEachVersionAndLayer) {
  struct TRow {
    const char* name;
    TFrameSpec spec;
    TMpegVersion version;
    int channels, frameLength, samples;
  };
  const TRow rows[] = {
      {"MPEG-1 layer III 128k 44.1k", {3, 3, 128, 44100, false, false}, TMpegVersion::Mpeg1, 2, 417, 1152},
      {"MPEG-1 layer III padded", {3, 3, 128, 44100, false, true}, TMpegVersion::Mpeg1, 2, 418, 1152},
      {"MPEG-1 layer III mono 32k", {3, 3, 320, 32000, true, false}, TMpegVersion::Mpeg1, 1, 1440, 1152},
      {"MPEG-1 layer II 192k 48k", {3, 2, 192, 48000, false, false}, TMpegVersion::Mpeg1, 2, 576, 1152},
      {"MPEG-1 layer I 384k 44.1k padded", {3, 1, 384, 44100, false, true}, TMpegVersion::Mpeg1, 2, 420, 384},
      {"MPEG-2 layer III 64k 22.05k", {2, 3, 64, 22050, false, false}, TMpegVersion::Mpeg2, 2, 208, 576},
      {"MPEG-2 layer II 96k 24k", {2, 2, 96, 24000, false, false}, TMpegVersion::Mpeg2, 2, 576, 1152},
      {"MPEG-2.5 layer III 32k 8k mono", {0, 3, 32, 8000, true, false}, TMpegVersion::Mpeg25, 1, 288, 576},
      {"MPEG-2.5 layer III 8k 11.025k", {0, 3, 8, 11025, false, false}, TMpegVersion::Mpeg25, 2, 52, 576},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    TMpegFrameHeader header;
    ASSERT_TRUE(ParseFrameHeader(FrameHeaderBytes(row.spec), header));
    EXPECT_EQ(header.version, row.version);
    EXPECT_EQ(header.layer, row.spec.layer);
    EXPECT_EQ(header.bitrate, row.spec.bitrate);
    EXPECT_EQ(header.sampleRate, row.spec.sampleRate);
    EXPECT_EQ(header.channels, row.channels);
    EXPECT_EQ(header.frameLength, row.frameLength);
    EXPECT_EQ(header.samplesPerFrame, row.samples);
    EXPECT_FALSE(header.crc);
  }
}

TEST(MpegFrameHeader, RefusesWhatIsNoHeader) {
  struct TRow {
    const char* name;
    std::string bytes;
  };
  const TRow rows[] = {
      {"no sync", std::string("\xFF\x7B\x90\x00", 4)},
      {"reserved version", std::string("\xFF\xEB\x90\x00", 4)},
      {"reserved layer", std::string("\xFF\xF9\x90\x00", 4)},
      {"free-format bit rate", std::string("\xFF\xFB\x00\x00", 4)},
      {"bit rate index 15", std::string("\xFF\xFB\xF0\x00", 4)},
      {"reserved sample rate", std::string("\xFF\xFB\x9C\x00", 4)},
      {"reserved emphasis", std::string("\xFF\xFB\x90\x02", 4)},
      {"too short", std::string("\xFF\xFB\x90", 3)},
      {"text", "ID3\x03"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    TMpegFrameHeader header;
    EXPECT_FALSE(ParseFrameHeader(row.bytes, header));
  }
}

// Every stream here is MPEG-1 layer III at 48 kHz stereo, so one frame is 1152 / 48000 s. In
// `alternating`, every third frame is 256 kbit/s and the rest are 64, which makes the rate vary
// with no header to say so.
TEST(MpegAudio, StreamsBuiltInCode) {
  const TFrameSpec vbrLow{3, 3, 64, 48000, false, false};
  const TFrameSpec vbrHigh{3, 3, 256, 48000, false, false};
  std::string alternating;
  for (int i = 0; i < 40; ++i) {
    alternating += MpegFrame(i % 3 == 0 ? vbrHigh : vbrLow);
  }
  std::string gapped = MpegFrames(kCbr128, 10) + std::string(300, '\x55') + MpegFrames(kCbr128, 10);
  // An APE footer of 32 bytes. Its size field, 64 little-endian, covers the 32 item bytes before
  // it and the footer itself, so the reader can skip the APE tag from its end.
  std::string ape = std::string("APETAGEX") + std::string(4, '\0');  // version, then the footer's fields
  ape +=
      std::string("\x40\x00\x00\x00", 4) + std::string(4, '\0') + std::string(4, '\0') + std::string(8, '\0');
  const std::string apeTag = std::string(32, 'a') + ape;  // 32 bytes of items, then the footer
  // A valid header followed by 100 bytes of 0x11: no second frame starts where its length points,
  // so it must not be taken as the first frame.
  const std::string falseSync = std::string("\xFF\xFB\x90\x00", 4) + std::string(100, '\x11');

  struct TRow {
    const char* name;
    std::string bytes;
    TDurationSource source;
    std::int64_t frames;
    double duration;
    bool vbr;
    int bitrate;
    std::int64_t firstFrame;
  };
  const double frame48 = 1152.0 / 48000;  // 24 ms
  const TRow rows[] = {
      {"constant rate", MpegFrames(kCbr128, 250), TDurationSource::ConstantRate, 250, 250 * frame48, false,
       128, 0},
      {"Info header", XingFrame(kCbr128, "Info", 250, 251 * 384) + MpegFrames(kCbr128, 250),
       TDurationSource::Xing, 250, 250 * frame48, false, 128, 0},
      {"Xing header counts frames", XingFrame(kCbr128, "Xing", 1000, 6 * 384) + MpegFrames(kCbr128, 5),
       TDurationSource::Xing, 1000, 1000 * frame48, true, 0, 0},
      {"VBRI header", VbriFrame(kCbr128, 2000, 2001 * 384) + MpegFrames(kCbr128, 2000), TDurationSource::Vbri,
       2000, 2000 * frame48, true, 128, 0},
      {"varying rate without a header is walked", alternating, TDurationSource::FrameWalk, 40, 40 * frame48,
       true, 0, 0},
      {"large ID3v2 tag, ID3v1 and APE tags around the audio",
       Id3v2Tag(300000) + MpegFrames(kCbr128, 100) + apeTag + V1Block(), TDurationSource::ConstantRate, 100,
       100 * frame48, false, 128, 300000},
      {"junk and a false sync before the first frame",
       std::string(5000, '\0') + falseSync + MpegFrames(kCbr128, 20), TDurationSource::ConstantRate, 20,
       20 * frame48, false, 128, 5104},
      {"two ID3v2 tags", Id3v2Tag(1000) + Id3v2Tag(500) + MpegFrames(kCbr128, 20),
       TDurationSource::ConstantRate, 20, 20 * frame48, false, 128, 1500},
      {"a cut file with a Xing header: the frames it holds",
       XingFrame(kCbr128, "Xing", 500, 501 * 384) + MpegFrames(kCbr128, 50) + std::string(100, '\0'),
       TDurationSource::FrameWalk, 50, 50 * frame48, false, 128, 0},
      {"junk between frames while walking", XingFrame(kCbr128, "Xing", 0, 0) + MpegFrame(vbrLow) + gapped,
       TDurationSource::FrameWalk, 21, 21 * frame48, true, 0, 0},
      {"one whole frame", MpegFrame(kCbr128), TDurationSource::ConstantRate, 1, frame48, false, 128, 0},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    const TMpegAudio audio = ParseMpegAudio(row.bytes);
    ASSERT_TRUE(audio.found);
    EXPECT_EQ(audio.source, row.source);
    EXPECT_EQ(audio.frames, row.frames);
    EXPECT_NEAR(audio.duration, row.duration, 1e-9);
    EXPECT_EQ(audio.vbr, row.vbr);
    // Rows with bitrate 0 have no single rate to expect, so the bitrate is not checked.
    if (row.bitrate != 0) {
      EXPECT_EQ(audio.bitrate, row.bitrate);
    }
    EXPECT_EQ(audio.firstFrame, row.firstFrame);
    EXPECT_EQ(audio.version, TMpegVersion::Mpeg1);
    EXPECT_EQ(audio.layer, 3);
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.channels, 2);
  }
}

TEST(MpegAudio, NoAudioGivesUnknownDuration) {
  const std::string frame = MpegFrame(kCbr128);
  struct TRow {
    const char* name;
    std::string bytes;
  };
  const TRow rows[] = {
      {"empty", ""},
      {"text", "#EXTM3U\r\nnot audio at all\r\n"},
      {"only an ID3v2 tag", Id3v2Tag(2000)},
      {"tag, then the file ends inside the first frame", Id3v2Tag(2000) + frame.substr(0, 200)},
      {"a frame's start but not the whole frame", frame.substr(0, 300) + V1Block()},
      {"frame sync only after the bound", std::string(70 * 1024, '\0') + MpegFrames(kCbr128, 20)},
      {"an ID3v2 tag larger than the file", Id3v2Tag(100000).substr(0, 5000) + MpegFrames(kCbr128, 5)},
      {"lone false syncs",
       std::string(300, '\0') + std::string("\xFF\xFB\x90\x00", 4) + std::string(300, '\x01')},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    const TMpegAudio audio = ParseMpegAudio(row.bytes);
    EXPECT_FALSE(audio.found);
    EXPECT_EQ(audio.duration, -1);
    EXPECT_EQ(audio.WholeSeconds(), -1);
    EXPECT_EQ(audio.source, TDurationSource::None);
  }
}

// Streams with bytes changed here and there: whatever they hold, the reader stays inside the file,
// gives facts a header can give, and reads alike from the whole file or in small pieces.
TEST(MpegAudio, DamagedStreamsReadAlikeWholeOrInPieces) {
  const TFrameSpec low{3, 3, 64, 48000, false, false};
  const std::string bases[] = {
      XingFrame(kCbr128, "Xing", 40, 41 * 384) + MpegFrames(kCbr128, 40),
      Id3v2Tag(3000) + VbriFrame(kCbr128, 30, 31 * 384) + MpegFrames(kCbr128, 30) + V1Block(),
      MpegFrame(kCbr128) + MpegFrames(low, 20) + MpegFrames(kCbr128, 20),
  };
  // A fixed seed for a linear congruential generator, so all 600 rounds are the same on every run;
  // the low 8 bits are dropped.
  std::uint32_t random = 12345;
  const auto next = [&random] {
    random = random * 1103515245U + 12345U;
    return random >> 8;
  };
  for (int round = 0; round < 600; ++round) {
    std::string file = bases[static_cast<std::size_t>(round) % std::size(bases)];
    for (int change = 0; change < 1 + round % 5; ++change) {
      // One to five bytes change per round, and about a quarter of the changes write 0xFF to make
      // false frame syncs.
      file[next() % file.size()] = static_cast<char>(next() % 4 == 0 ? 0xFF : next());
    }
    // Then up to 699 bytes are cut off the end, so frames and tags end early.
    file.resize(file.size() - next() % 700);
    SCOPED_TRACE(round);
    const TMpegAudio whole = ParseMpegAudio(file);
    if (whole.found) {
      EXPECT_TRUE(whole.layer >= 1 && whole.layer <= 3 && whole.frames >= 0 && whole.duration >= 0);
    } else {
      EXPECT_EQ(whole.duration, -1);
    }
    // The callback fails the test if the reader asks for an offset outside the file. `copy`
    // returns fewer bytes at the end of the file, and `got` tells the reader so.
    const TMpegReadAt readAt = [&file](std::int64_t offset, char* into, std::size_t count, std::size_t& got) {
      EXPECT_TRUE(offset >= 0 && static_cast<std::size_t>(offset) <= file.size());
      got = file.copy(into, count, static_cast<std::size_t>(offset));
      return true;
    };
    // The third argument hands over the file's first 0 to 63 bytes as already read; the result
    // must not depend on that amount.
    const TMpegAudio pieces =
        ReadMpegAudio(static_cast<std::int64_t>(file.size()), readAt,
                      std::string_view(file).substr(0, static_cast<std::size_t>(round % 64)));
    EXPECT_EQ(pieces.found, whole.found);
    EXPECT_EQ(pieces.frames, whole.frames);
    EXPECT_EQ(pieces.duration, whole.duration);
    EXPECT_EQ(pieces.source, whole.source);
    EXPECT_EQ(pieces.firstFrame, whole.firstFrame);
  }
}

TEST(MpegAudio, WholeSecondsRoundToTheNearest) {
  TMpegAudio audio;
  for (const auto& [duration, seconds] : std::vector<std::pair<double, int>>{
           {0.0, 0}, {0.49, 0}, {0.5, 1}, {1.541, 2}, {179.4, 179}, {179.6, 180}}) {
    audio.duration = duration;
    EXPECT_EQ(audio.WholeSeconds(), seconds) << duration;
  }
}

TEST(MpegAudio, ReadsAFileAndRefusesAFolder) {
  TTempDir dir;
  WriteBytes(dir / "a.mp3", Id3v2Tag(20000) + MpegFrames(kCbr128, 125) + V1Block());
  const TMpegAudio audio = LoadMpegAudio(dir / "a.mp3");
  EXPECT_TRUE(audio.found);
  EXPECT_EQ(audio.frames, 125);
  // 125 frames × 24 ms = 3.0 s; the tag and v1 block around them add no time.
  EXPECT_EQ(audio.WholeSeconds(), 3);
  EXPECT_FALSE(LoadMpegAudio(dir.Str()).found);
  EXPECT_FALSE(LoadMpegAudio(dir / "missing.mp3").found);
}

// Runs a program with its arguments; its standard output goes to `outFile` when given.
int RunTool(const std::vector<std::string>& argv, const std::string& outFile = "") {
  std::vector<char*> args;
  for (const auto& arg : argv) {
    // The pointers stay valid while `argv` lives, which covers the exec; execvp's argument type is
    // why const_cast is needed.
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  const pid_t pid = fork();
  // In the child, stdout goes to `outFile` or /dev/null and stderr always goes to /dev/null. 126
  // means a redirect failed and 127 means the exec failed, neither of them a tool's own answer.
  if (pid == 0) {
    const std::string out = outFile.empty() ? "/dev/null" : outFile;
    if (freopen(out.c_str(), "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr) {
      _exit(126);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // -1 when the child did not exit normally, for instance when killed by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ffprobe's view of the first audio stream: "key" -> "value".
std::map<std::string, std::string> Probe(const TTempDir& dir, const std::string& file) {
  const std::string out = dir / "probe.txt";
  // -count_packets makes ffprobe read every packet, so nb_read_packets is a real frame count and
  // not an estimate.
  RunTool({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "a:0", "-show_entries",
           "stream=codec_name,sample_rate,channels,duration,nb_read_packets", "-of",
           "default=noprint_wrappers=1", file},
          out);
  std::map<std::string, std::string> fields;
  std::istringstream lines(ReadBytes(out));
  std::string line;
  while (std::getline(lines, line)) {
    // Each line is split at its first "=", so a value that holds "=" stays whole.
    const auto eq = line.find('=');
    if (eq != std::string::npos) {
      fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return fields;
}

class MpegAudioAgainstFfprobe : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"ffprobe", "lame", "sox"}) {
      // ffprobe takes "-version", while lame and sox take "--version". GTEST_SKIP here skips each
      // test of the fixture.
      if (RunTool({tool, tool == std::string("ffprobe") ? "-version" : "--version"}) != 0) {
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it); not measured";
      }
    }
    // A sweep and a sweep with noise: the noise makes a variable bit rate vary.
    ASSERT_EQ(RunTool({"sox", "-n", "-r", "44100", "-c", "2", m_dir / "tone.wav", "synth", "1.5", "sine",
                       "300-3000"}),
              0);
    ASSERT_EQ(RunTool({"sox", "-n", "-r", "44100", "-c", "2", m_dir / "noise.wav", "synth", "2", "whitenoise",
                       "vol", "0.3", "synth", "2", "sine", "mix", "300-3000"}),
              0);
    ASSERT_EQ(RunTool({"sox", "-n", "-r", "44100", "-c", "1", m_dir / "mono.wav", "synth", "1.2", "sine",
                       "200-2000"}),
              0);
  }

  TTempDir m_dir;
};

TEST_F(MpegAudioAgainstFfprobe, DurationsAndFrameCounts) {
  struct TRow {
    const char* name;
    std::vector<std::string> make;  // the command; "IN" and "OUT" stand for the files
    const char* input;
    TMpegVersion version;
    int layer;
    TDurationSource source;
    bool vbr;
  };
  const TRow rows[] = {
      {"MPEG-1 layer III CBR with Info",
       {"lame", "--quiet", "-b", "128", "IN", "OUT"},
       "tone.wav",
       TMpegVersion::Mpeg1,
       3,
       TDurationSource::Xing,
       false},
      {"MPEG-1 layer III CBR without header",
       {"lame", "--quiet", "-t", "-b", "128", "IN", "OUT"},
       "tone.wav",
       TMpegVersion::Mpeg1,
       3,
       TDurationSource::ConstantRate,
       false},
      {"MPEG-1 layer III VBR with Xing",
       {"lame", "--quiet", "-V", "2", "IN", "OUT"},
       "noise.wav",
       TMpegVersion::Mpeg1,
       3,
       TDurationSource::Xing,
       true},
      {"MPEG-1 layer III VBR without Xing",
       {"lame", "--quiet", "-t", "-V", "0", "IN", "OUT"},
       "noise.wav",
       TMpegVersion::Mpeg1,
       3,
       TDurationSource::FrameWalk,
       true},
      {"MPEG-1 layer III mono VBR",
       {"lame", "--quiet", "-V", "4", "-m", "m", "IN", "OUT"},
       "mono.wav",
       TMpegVersion::Mpeg1,
       3,
       TDurationSource::Xing,
       true},
      {"MPEG-2 layer III 22.05 kHz",
       {"lame", "--quiet", "-b", "64", "--resample", "22.05", "IN", "OUT"},
       "tone.wav",
       TMpegVersion::Mpeg2,
       3,
       TDurationSource::Xing,
       false},
      {"MPEG-2 layer III mono without header",
       {"lame", "--quiet", "-t", "-m", "m", "-b", "32", "--resample", "16", "IN", "OUT"},
       "mono.wav",
       TMpegVersion::Mpeg2,
       3,
       TDurationSource::ConstantRate,
       false},
      {"MPEG-2.5 layer III 8 kHz",
       {"lame", "--quiet", "-b", "32", "--resample", "8", "IN", "OUT"},
       "tone.wav",
       TMpegVersion::Mpeg25,
       3,
       TDurationSource::Xing,
       false},
      {"MPEG-2.5 layer III VBR without Xing",
       {"lame", "--quiet", "-t", "-V", "6", "--resample", "11.025", "IN", "OUT"},
       "noise.wav",
       TMpegVersion::Mpeg25,
       3,
       TDurationSource::FrameWalk,
       true},
      {"MPEG-1 layer II stereo",
       {"sox", "IN", "-C", "192", "OUT"},
       "tone.wav",
       TMpegVersion::Mpeg1,
       2,
       TDurationSource::ConstantRate,
       false},
      {"MPEG-1 layer II mono",
       {"sox", "IN", "-C", "64", "OUT"},
       "mono.wav",
       TMpegVersion::Mpeg1,
       2,
       TDurationSource::ConstantRate,
       false},
      {"MPEG-2 layer II 24 kHz",
       {"sox", "IN", "-r", "24000", "-C", "96", "OUT"},
       "tone.wav",
       TMpegVersion::Mpeg2,
       2,
       TDurationSource::ConstantRate,
       false},
  };
  int number = 0;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The number keeps each row's output apart. Layer II rows end in ".mp2" because sox picks its
    // output format from the extension.
    const std::string out = m_dir / ("out" + std::to_string(++number) + (row.layer == 2 ? ".mp2" : ".mp3"));
    std::vector<std::string> make = row.make;
    for (std::string& word : make) {
      // "IN" and "OUT" become the input's path in the folder and this row's output path; other
      // words pass through unchanged.
      word = word == "IN" ? m_dir / row.input : word == "OUT" ? out : word;
    }
    ASSERT_EQ(RunTool(make), 0);
    // The same audio behind a large ID3v2 tag (a cover picture's worth of bytes).
    const std::string tagged = out + ".tagged" + (row.layer == 2 ? ".mp2" : ".mp3");
    // 256 KiB of tag in front of the same audio: firstFrame moves, but every measured value must
    // stay the same.
    WriteBytes(tagged, Id3v2Tag(256 * 1024) + ReadBytes(out));
    // The tag changes nothing of the audio: one measure of ffprobe serves both files.
    const auto probe = Probe(m_dir, out);
    for (const std::string& file : {out, tagged}) {
      SCOPED_TRACE(file);
      const TMpegAudio audio = LoadMpegAudio(file);
      ASSERT_TRUE(audio.found);
      EXPECT_EQ(audio.version, row.version);
      EXPECT_EQ(audio.layer, row.layer);
      EXPECT_EQ(audio.source, row.source);
      EXPECT_EQ(audio.vbr, row.vbr);
      EXPECT_EQ(probe.at("codec_name"), row.layer == 3 ? "mp3" : "mp2");
      EXPECT_EQ(std::to_string(audio.sampleRate), probe.at("sample_rate"));
      EXPECT_EQ(std::to_string(audio.channels), probe.at("channels"));
      // Within one second of ffprobe, since the two count the encoder's delay and padding
      // differently.
      EXPECT_NEAR(audio.duration, std::stod(probe.at("duration")), 1.0);
      const std::int64_t packets = std::stoll(probe.at("nb_read_packets"));
      if (row.source == TDurationSource::ConstantRate) {
        // A constant-rate count comes from the file's size divided by a frame's size, so it may
        // differ from ffprobe's by one frame.
        EXPECT_NEAR(static_cast<double>(audio.frames), static_cast<double>(packets), 1.0);
      } else {
        EXPECT_EQ(audio.frames, packets);  // a header's count, or every frame counted
      }
    }
  }
}

}  // namespace
