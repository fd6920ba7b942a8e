// MPEG frame headers, frame lengths, the layer-3 wave format, the ID3v2 length and the sync scan.

#include "MpegHdr.h"

#include "Mp3Fixture.h"
#include "WaveFile.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mp3test;

// Validity and length are checked apart, because GetFrameLen still computes a length for some
// headers that IsValid refuses: a layer II header at 384k gives 1253, and one with a sync bit
// cleared still gives 417. Only a reserved version, layer or rate and bitrate index 15 give -1,
// while the free bitrate gives 0. Lengths are rounded down: 144 * 128000 / 44100 = 417.96 becomes
// 417, and MPEG-2 layer III halves the factor, so 72 * 32000 / 22050 = 104.49 becomes 104.
TEST(MpegHdr, ValidityAndFrameLength) {
    struct Case {
        const char* name;
        DWORD h;
        BOOL valid;
        int len; // without padding
    } cases[] = {
        {"MPEG-1 III 128k 44100", Hdr(3, 1, 9, 0), TRUE, 417},
        {"MPEG-1 III 320k 32000", Hdr(3, 1, 14, 2), TRUE, 1440},
        {"MPEG-2 III 32k 22050", Hdr(2, 1, 4, 0), TRUE, 104},
        {"MPEG-2.5 III 8k 8000", Hdr(0, 1, 1, 2), TRUE, 72},
        {"MPEG-1 I 32k 44100 (layer I coefficient)", Hdr(3, 3, 1, 0), TRUE, 34},
        {"MPEG-1 II 192k 48000", Hdr(3, 2, 10, 1), TRUE, 576},
        {"MPEG-1 II 384k: not a layer-III bitrate", Hdr(3, 2, 14, 0), FALSE, 1253},
        {"MPEG-2 I 176k: not a layer-III bitrate", Hdr(2, 3, 11, 0), FALSE, 191},
        {"sync bit missing", Hdr(3, 1, 9, 0) & ~0x00200000u, FALSE, 417},
        {"reserved version", Hdr(1, 1, 9, 0), FALSE, -1},
        {"reserved layer", Hdr(3, 0, 9, 0), FALSE, -1},
        {"reserved rate index", Hdr(3, 1, 9, 3), FALSE, -1},
        {"free bitrate", Hdr(3, 1, 0, 0), FALSE, 0},
        {"bitrate index 15", Hdr(3, 1, 15, 0), FALSE, -1},
    };
    for (const Case& c : cases) {
        MpegHdr h(c.h);
        EXPECT_EQ(c.valid, h.IsValid()) << c.name;
        EXPECT_EQ(c.len, h.GetFrameLen()) << c.name;
        // 0x200 is the padding bit of the header. A length of 0 or -1 describes no frame that
        // could be padded, so those rows skip this check.
        if (c.len > 0) {
            EXPECT_EQ(c.len + 1, MpegHdr(c.h | 0x200).GetFrameLenPad()) << c.name;
        }
    }
    // The two unusable bitrate indexes stay distinguishable: 15 is an error (-1), while 0 means
    // free format and reports a rate of 0.
    EXPECT_EQ(-1, MpegHdr(Hdr(3, 1, 15, 0)).GetBitrate());
    EXPECT_EQ(0, MpegHdr(Hdr(3, 1, 0, 0)).GetBitrate());
    // Channel mode 3 is single channel. The last argument asks for a CRC, which the header itself
    // signals with a cleared protection bit.
    EXPECT_TRUE(MpegHdr(Hdr(3, 1, 9, 0, false, 3)).IsMono());
    EXPECT_TRUE(MpegHdr(Hdr(3, 1, 9, 0, false, 1, true)).HasCrc());
}

TEST(MpegHdr, Layer3WaveFormat) {
    MPEGLAYER3WAVEFORMAT f{};
    // The header is padded and mono on purpose: the block size must still come out as the unpadded
    // 417, and the channel count must follow the mode.
    ASSERT_TRUE(MpegHdr(Hdr(3, 1, 9, 0, true, 3)).GetWFmt(&f));
    EXPECT_EQ(WAVE_FORMAT_MPEGLAYER3, f.wfx.wFormatTag);
    EXPECT_EQ(1, f.wfx.nChannels);
    EXPECT_EQ(44100u, f.wfx.nSamplesPerSec);
    // 128000 bits per second / 8 = 16000 bytes.
    EXPECT_EQ(16000u, f.wfx.nAvgBytesPerSec);
    EXPECT_EQ(1, f.wfx.nBlockAlign);
    EXPECT_EQ(0, f.wfx.wBitsPerSample);
    // The 12 extra bytes are the fields that MPEGLAYER3WAVEFORMAT adds behind WAVEFORMATEX.
    EXPECT_EQ(12, f.wfx.cbSize);
    EXPECT_EQ(1, f.wID);
    // 2 is MPEGLAYER3_FLAG_PADDING_OFF, which agrees with a block size that leaves padding out.
    EXPECT_EQ(2u, f.fdwFlags);
    EXPECT_EQ(417, f.nBlockSize); // padding never counts
    EXPECT_EQ(1, f.nFramesPerBlock);
    EXPECT_EQ(1393, f.nCodecDelay);
    // The bitrate is given in kbit/s here, and 22050 Hz takes the MPEG-2 factor: 72 * 32000 /
    // 22050 gives 104.
    ASSERT_TRUE(MakeMP3WFmt(22050, 32, 2, &f));
    EXPECT_EQ(2, f.wfx.nChannels);
    EXPECT_EQ(104, f.nBlockSize);

    // refused: nothing filled
    MPEGLAYER3WAVEFORMAT g;
    // The fill pattern shows whether a refused call wrote anything: an untouched 16-bit format tag
    // still reads 0xABAB.
    std::memset(&g, 0xAB, sizeof g);
    EXPECT_FALSE(MakeMP3WFmt(44100, 0, 1, &g));
    EXPECT_FALSE(MakeMP3WFmt(0, 128, 1, &g));
    EXPECT_EQ(0xABAB, g.wfx.wFormatTag);
    EXPECT_FALSE(MpegHdr(Hdr(3, 2, 9, 0)).GetWFmt(&g)) << "layer II has no layer-3 format";
}

// The size is stored in four bytes of seven bits each, so 0x20 in the third byte is 0x20 << 7 =
// 4096. The 10-byte tag header is added to it, giving 4106, and the footer flag 0x10 adds another
// 10. A size byte with its top bit set, a version or revision of 0xFF, a wrong magic or fewer than
// ten bytes all give 0, meaning that there is no tag to skip.
TEST(MpegHdr, ID3v2Length) {
    struct Case {
        const char* name;
        Bytes head;
        DWORD size;
    } cases[] = {
        {"4096-byte tag", {'I', 'D', '3', 3, 0, 0, 0, 0, 0x20, 0}, 4106},
        {"footer flag", {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0x20, 0}, 4116},
        {"largest size", {'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}, 0x0FFFFFFFu + 10},
        {"size byte 0x80", {'I', 'D', '3', 3, 0, 0, 0, 0, 0x80, 0}, 0},
        {"version 0xFF", {'I', 'D', '3', 0xFF, 0, 0, 0, 0, 1, 0}, 0},
        {"revision 0xFF", {'I', 'D', '3', 3, 0xFF, 0, 0, 0, 1, 0}, 0},
        {"not ID3", {'I', 'D', '4', 3, 0, 0, 0, 0, 1, 0}, 0},
        {"nine bytes", {'I', 'D', '3', 3, 0, 0, 0, 0, 1}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.size, GetID3v2SizeBytes(c.head.data(), c.head.size())) << c.name;
}

// A header counts as sync only when a matching one stands exactly one frame length behind it.
// Sample rate and channel layout must agree as well, so an odd first frame is passed over and the
// result is the start of the second frame.
TEST(MpegHdr, SyncNeedsASecondMatchingHeader) {
    Bytes junk1000(1000, 0x11);
    // a false sync inside the junk: a valid header without a follower at its frame length
    junk1000[100] = 0xFF;
    // These four bytes form a valid 128k 44100 Hz header. Its follower would have to stand at 100
    // + 417 = 517, where there is only 0x11, so the scan must go on to 1000.
    junk1000[101] = 0xFB;
    junk1000[102] = 0x90;
    junk1000[103] = 0x64;
    Bytes withJunk = junk1000;
    Append(withJunk, Frames128(6));

    // At 48000 Hz the frame takes 144 * 128000 / 48000 = 384 bytes, which is the offset expected
    // for the next frame.
    Bytes otherRate = Frame(Hdr(3, 1, 9, 1)); // 48000 Hz followed by 44100 Hz frames
    Append(otherRate, Frames128(3));

    Bytes monoThenStereo = Frame(Hdr(3, 1, 9, 0, false, 3));
    Append(monoThenStereo, Frames128(3));

    // Four frames of 417 bytes make n = 8668. Candidates then end at 8668 - 1733 = 6935, before
    // the first real header at 7000.
    Bytes far(7000, 0);
    Append(far, Frames128(4));

    struct Case {
        const char* name;
        Bytes buf;
        int result;
    } cases[] = {
        {"frames from 0", Frames128(3), 0},
        {"junk of 1000 bytes", withJunk, 1000},
        {"a sample rate change skips the first frame", otherRate, 384},
        {"mono followed by stereo", monoThenStereo, 417},
        {"one frame only", Frames128(1), -1},
        {"three bytes", Bytes{0xFF, 0xFB, 0x90}, -1},
        {"frames beyond the candidates", far, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, FindMpegSync(c.buf.data(), static_cast<int>(c.buf.size()))) << c.name;
    // the scan window: candidates end at max(n - 1733, 1728)
    Bytes edge(1728, 0);
    // Here n = 1728 + 834 = 2562, and n - 1733 = 829 is below the floor of 1728. Offset 1728 is
    // therefore the last candidate, and it is included.
    Append(edge, Frames128(2));
    EXPECT_EQ(1728, FindMpegSync(edge.data(), static_cast<int>(edge.size())));
    Bytes past(1729, 0);
    Append(past, Frames128(2));
    // The buffer ends right after the second header, so both headers are complete and would match.
    // The result is -1 only because 1729 lies one byte outside the window.
    past.resize(1729 + 417 + 4);
    EXPECT_EQ(-1, FindMpegSync(past.data(), static_cast<int>(past.size())));
}

// The fields have fixed places and no terminator: title at 3, artist at 33, album at 63, year at
// 93, comment at 97 and genre at 127. A full field runs straight into the next one, so the checks
// on the bytes at 33 and 97 prove that the 40-character title and the five-digit year did not
// spill over.
TEST(MpegHdr, ID3v1TagFieldsAreCutNotTerminated) {
    BYTE tag[128];
    std::string title40(40, 'T');
    MakeID3v1Tag(tag, title40.c_str(), "Artist", "", "20261", "c", 255);
    EXPECT_EQ(0, std::memcmp(tag, "TAG", 3));
    EXPECT_EQ(std::string(30, 'T'), std::string(reinterpret_cast<char*>(tag + 3), 30));
    EXPECT_EQ('A', tag[33]);
    EXPECT_EQ(0, tag[63]);
    EXPECT_EQ("2026", std::string(reinterpret_cast<char*>(tag + 93), 4));
    EXPECT_EQ('c', tag[97]);
    EXPECT_EQ(255, tag[127]);

    // The options are made dirty first, so that the checks show InitMP3SaveOpt resetting them
    // instead of finding values that were already there. The genre byte is reset to 255, not to 0.
    MP3SaveOpt o;
    o.MP3TypeFile = 1;
    o.MP3UseTag = TRUE;
    o.tag[5] = 9;
    InitMP3SaveOpt(&o);
    EXPECT_EQ(-1, o.MP3TypeFile);
    EXPECT_FALSE(o.MP3UseTag);
    EXPECT_EQ(0, o.tag[5]);
    EXPECT_EQ(255, o.tag[127]);
}

// The header frame that lame and ffmpeg write, made again from the stream behind it: the frame
// count, the byte count, the encoder tag's music length and its two CRCs come out as they wrote
// them (the seek table is theirs to sample, coarsely in a short stream; ours rises with it).
TEST(MpegHdr, InfoFrameMadeAgainAsTheEncodersWroteIt) {
    dict::test::TestRoot root;
    const std::string wav = root.File("in.wav");
    ASSERT_EQ(0,
              wavtest::RunCmd("sox -n -r 22050 -b 16 -c 1 '" + wav + "' synth 2 sine 300 sine 310 vol 0.5"));
    // Every command ends where the output path is appended. The ffmpeg case turns the ID3v2 tag
    // off, because the walk below expects the first frame at offset 0.
    const struct {
        const char* name;
        std::string cmd;
    } cases[] = {
        {"lame cbr", "lame --quiet -b 64 '" + wav + "' "},
        {"lame vbr", "lame --quiet -V 4 '" + wav + "' "},
        {"lame cbr with crc", "lame --quiet -b 64 -p --resample 44.1 '" + wav + "' "},
        {"ffmpeg cbr", "ffmpeg -v error -y -i '" + wav + "' -c:a libmp3lame -b:a 32k -id3v2_version 0 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mp3 = root.File("out.mp3");
        ASSERT_EQ(0, wavtest::RunCmd(c.cmd + "'" + mp3 + "'"));
        const Bytes file = wavtest::ReadFile(mp3);
        std::vector<DWORD> starts;
        // Collects the start of each frame plus one closing entry, the offset where the last whole
        // frame ends, so that neighbouring entries delimit a frame. The test p + 4 > file.size()
        // comes first because FromBytes needs four readable bytes. A last frame cut off by the end
        // of the file adds no end, and its own start is then the closing entry.
        for (DWORD p = 0; p + 4 <= file.size();) {
            const MpegHdr h = MpegHdr::FromBytes(&file[p]);
            if (!h.IsValid())
                break;
            starts.push_back(p);
            p += static_cast<DWORD>(h.GetFrameLenPad());
            if (p <= file.size() && (p + 4 > file.size() || !MpegHdr::FromBytes(&file[p]).IsValid()))
                starts.push_back(p);
        }
        // Also guarantees that starts[1], the end of the header frame, exists before it is used
        // below.
        ASSERT_GT(starts.size(), 10u);
        const MpegInfoFrame info = ParseMpegInfoFrame(file.data(), starts[1]);
        ASSERT_NE(MpegInfoFrame::kNone, info.kind);
        ASSERT_TRUE(info.hasLame);
        Bytes frame(file.begin(), file.begin() + starts[1]);
        // everything it says about the stream wiped
        std::fill(frame.begin() + static_cast<long>(info.tagAt) + 8,
                  frame.begin() + static_cast<long>(info.tagAt) + 116, 0);
        // Clears the music length (4 bytes), the music CRC (2) and the tag CRC (2). The magic and
        // the flags in front of the counts are left, as they tell which fields the frame has.
        std::fill(frame.begin() + static_cast<long>(info.lameAt) + 28,
                  frame.begin() + static_cast<long>(info.lameAt) + 36, 0);
        // The music CRC covers the audio from the second frame up to the closing entry, so the
        // header frame is not part of it.
        const WORD music = MpegTagCrc(&file[starts[1]], starts.back() - starts[1]);
        ASSERT_TRUE(UpdateMpegInfoFrame(frame.data(), frame.size(), starts, music));
        auto same = [&](size_t from, size_t to) {
            return Bytes(frame.begin() + static_cast<long>(from), frame.begin() + static_cast<long>(to)) ==
                   Bytes(file.begin() + static_cast<long>(from), file.begin() + static_cast<long>(to));
        };
        EXPECT_TRUE(same(info.tagAt, info.tagAt + 16)) << "frame and byte counts";
        EXPECT_TRUE(same(info.lameAt + 28, info.lameAt + 34)) << "music length and CRC";
        const size_t toc = info.tagAt + 16;
        // Entries are positions on a scale of 256 and may never fall. The tolerance of 16 allows
        // for the encoder's coarser sampling.
        for (size_t i = 1; i < 100; ++i) {
            EXPECT_LE(frame[toc + i - 1], frame[toc + i]);
            EXPECT_NEAR(file[toc + i], frame[toc + i], 16) << "seek table entry " << i;
        }
        // The tag CRC covers everything in the frame before its own two bytes, which are stored
        // high byte first. It is therefore compared with a CRC over the rebuilt frame, not with
        // the encoder's value.
        EXPECT_EQ(MpegTagCrc(frame.data(), info.lameAt + 34),
                  (frame[info.lameAt + 34] << 8) | frame[info.lameAt + 35]);
        // The tag CRC also covers the seek table, so the whole frame can equal the encoder's only
        // when the tables are identical.
        if (same(toc, toc + 100)) {
            EXPECT_TRUE(same(0, frame.size()));
        }
    }
}
