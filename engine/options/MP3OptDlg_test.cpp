// The MP3 settings dialog: the tag read and rebuilt, the genre list, the warning before the plain
// MP3 type, the enabling by type and tag, Clear, and the fields' lengths.

#include "MP3OptDlg.h"
#include "dialogsres.h"

#include "WaveFile.h"

#include "DialogTesting.h"

#include <cstring>

using namespace dlgtest;

namespace {
// Fields sit at fixed offsets in the 128-byte tag: title from 3, year from 93, genre in the last
// byte, 127. The title is copied without its zero byte and must not exceed 30 characters, or it
// would run into the artist field at 33.
MP3SaveOpt WithTag(int type, BOOL useTag, const char* title, BYTE genre) {
    MP3SaveOpt o;
    o.MP3TypeFile = type;
    o.MP3UseTag = useTag;
    std::memcpy(o.tag, "TAG", 3);
    std::memcpy(o.tag + 3, title, std::strlen(title));
    std::memcpy(o.tag + 93, "1999", 4);
    o.tag[127] = genre;
    return o;
}
} // namespace

TEST(MP3SettingsDialog, ReadsAndRebuildsTheTag) {
    dict::test::TestRoot root;
    MP3SaveOpt o = WithTag(0, TRUE, "Minutes   ", 101); // blanks at the end are not kept
    CMP3OptDlg dlg(nullptr, o, MP3WARN_NONE, TRUE);
    const INT_PTR r = RunModal(dlg, [](HWND h) {
        CheckShown(h, "mp3opt");
        EXPECT_EQ("Minutes", Text(h, IDC_MP3_TITLE));
        EXPECT_EQ("1999", Text(h, IDC_MP3_YEAR));
        EXPECT_EQ("Speech", Text(h, IDC_MP3_GENRE));
        // One entry for each genre number, the same count as MP3TagFields::kGenres.
        EXPECT_EQ(148, ::SendDlgItemMessage(h, IDC_MP3_GENRE, CB_GETCOUNT, 0, 0));
        EXPECT_EQ("MP3", Text(h, IDC_MP3_TYPE));
        EXPECT_TRUE(Enabled(h, IDC_MP3_ARTIST));
        SetText(h, IDC_MP3_ARTIST, "Dr. Brown  ");
        // Thirty characters fill the comment from 97 to 126 and leave no room for a zero byte. The
        // genre follows directly at 127, so the check on tag[127] below also shows that the full
        // field did not spill over.
        SetText(h, IDC_MP3_COMMENT, std::string(30, 'c'));
        Click(h, IDOK);
    });
    EXPECT_EQ(IDOK, r);
    // 3 + 7 letters + one zero make 11 bytes: the blanks that followed "Minutes" must be gone from
    // the rebuilt tag too, not just from the screen.
    EXPECT_EQ(0, std::memcmp(o.tag, "TAGMinutes\0", 11));
    EXPECT_EQ(0, std::memcmp(o.tag + 33, "Dr. Brown\0", 10));
    EXPECT_EQ(0, std::memcmp(o.tag + 93, "1999", 4));
    EXPECT_EQ(std::string(30, 'c'), std::string(reinterpret_cast<const char*>(o.tag + 97), 30));
    EXPECT_EQ(101, o.tag[127]);
}

TEST(MP3SettingsDialog, NoGenreStaysNoneAndClearEmptiesTheTag) {
    dict::test::TestRoot root;
    MP3SaveOpt o = WithTag(0, TRUE, "Notes", 255);
    CMP3OptDlg dlg(nullptr, o, MP3WARN_NONE, FALSE);
    RunModal(dlg, [](HWND h) {
        // -1 is what a combo box reports when nothing is selected; genre 255 has no entry in the
        // list.
        EXPECT_EQ(-1, ::SendDlgItemMessage(h, IDC_MP3_GENRE, CB_GETCURSEL, 0, 0));
        EXPECT_FALSE(Enabled(h, IDC_MP3_TYPE)) << "the type is not the user's to choose";
        Click(h, IDC_MP3_CLEAR);
        EXPECT_EQ("", Text(h, IDC_MP3_TITLE));
        EXPECT_EQ("", Text(h, IDC_MP3_YEAR));
        Click(h, IDOK);
    });
    BYTE empty[124] = {};
    // The 124 bytes from offset 3 reach up to 126, which takes in every text field. The genre byte
    // is compared apart because its empty value is 255, not zero.
    EXPECT_EQ(0, std::memcmp(o.tag + 3, empty, 124));
    EXPECT_EQ(255, o.tag[127]);
}

TEST(MP3SettingsDialog, WaveTypeDisablesTheTagButKeepsIt) {
    dict::test::TestRoot root;
    // Type 1 is the WAVE entry. The tag switch is on here, so it must be the type alone that
    // disables the fields.
    MP3SaveOpt o = WithTag(1, TRUE, "Kept", 3);
    CMP3OptDlg dlg(nullptr, o, MP3WARN_NONE, TRUE);
    RunModal(dlg, [](HWND h) {
        CheckShown(h, "mp3opt_wave");
        EXPECT_FALSE(Enabled(h, IDC_MP3_USETAG));
        EXPECT_FALSE(Enabled(h, IDC_MP3_TITLE));
        EXPECT_FALSE(Enabled(h, IDC_MP3_CLEAR));
        Click(h, IDOK);
    });
    EXPECT_EQ(1, o.MP3TypeFile);
    EXPECT_EQ(0, std::memcmp(o.tag, "TAGKept", 7));
    EXPECT_EQ(3, o.tag[127]);
}

TEST(MP3SettingsDialog, ChoosingMP3WarnsOfWhatIsLost) {
    dict::test::TestRoot root;
    struct Case {
        int warning;
        const char* start;
    };
    const Case cases[] = {
        {MP3WARN_NOTES, "If you choose the MP3-file type, file notes will be removed."},
        {MP3WARN_BOOKS, "If you choose the MP3-file type, all bookmarks will be removed."},
        {MP3WARN_NOTES_BOOKS,
         "If you choose the MP3-file type, file notes and all bookmarks will be removed."},
    };
    for (const Case& c : cases) {
        Boxes boxes;
        // The same Boxes object answers both rounds: No for the first OK, then Yes once the
        // callback changes it.
        boxes.answer = IDNO;
        // Starting from WAVE makes the plain MP3 type a real change.
        MP3SaveOpt o = WithTag(1, FALSE, "", 255);
        CMP3OptDlg dlg(nullptr, o, c.warning, TRUE);
        bool openAfterNo = false;
        // Selecting an entry by CB_SETCURSEL does not notify the parent, so CBN_SELCHANGE is sent
        // by hand to let the dialog see the new type.
        RunModal(dlg, [&](HWND h) {
            ::SendDlgItemMessage(h, IDC_MP3_TYPE, CB_SETCURSEL, 0, 0);
            ::SendMessage(h, WM_COMMAND, MAKEWPARAM(IDC_MP3_TYPE, CBN_SELCHANGE),
                          reinterpret_cast<LPARAM>(::GetDlgItem(h, IDC_MP3_TYPE)));
            Click(h, IDOK);
            // Read before the second OK, since that one is expected to close the dialog.
            openAfterNo = ::IsWindowVisible(h) != FALSE;
            boxes.answer = IDYES;
            Click(h, IDOK);
        });
        ASSERT_EQ(2u, boxes.texts.size()) << c.warning;
        // Position 0 means the message begins with the expected sentence; whatever follows it is
        // not compared.
        EXPECT_EQ(0u, boxes.texts[0].find(c.start)) << boxes.texts[0];
        EXPECT_TRUE(openAfterNo);
        EXPECT_EQ(0, o.MP3TypeFile) << "Yes takes the plain MP3 type";
    }
}

TEST(MP3SettingsDialog, FieldsTakeNoMoreThanTheTagHolds) {
    dict::test::TestRoot root;
    MP3SaveOpt o = WithTag(0, TRUE, "", 255);
    CMP3OptDlg dlg(nullptr, o, MP3WARN_NONE, TRUE);
    RunModal(dlg, [](HWND h) {
        for (int id : {IDC_MP3_COMMENT, IDC_MP3_YEAR}) {
            HWND e = ::GetDlgItem(h, id);
            SetText(h, id, "");
            ::SetFocus(e);
            // The characters are typed because an edit's length limit holds back typing but not
            // text set by a message. Of 31 sevens the comment keeps 30 and the year 4.
            dict::ui::test::TypeText(e, std::string(31, '7'));
        }
        EXPECT_EQ(std::string(30, '7'), Text(h, IDC_MP3_COMMENT));
        EXPECT_EQ("7777", Text(h, IDC_MP3_YEAR));
        Click(h, IDOK);
    });
    EXPECT_EQ(0, std::memcmp(o.tag + 93, "7777", 4));
}
