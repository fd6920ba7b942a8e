/*
 * Tests the chooser in two ways: with an answer function that stands in for the user, and with the
 * real dialog on screen. ChooseFormat blocks until the dialog closes, so the dialog test starts a
 * timer beforehand and does its checks and its accept from inside the modal loop. What the
 * callbacks saw is kept in locals of the test and compared after the call has returned.
 */
#include "FormatChooser.h"

#include "UiCore.h"

#include "PcmFormat.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using dict::test::Pcm;

// Qt's own entry for a key press that shortcuts see first, as the window system delivers it
// (what a person's Alt+letter goes through before the focused widget gets it).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace {
// A request ready for ChooseFormat. fc.pwfx points into block, so a copy of this struct would
// still write to the first one's buffer. The block has the codec manager's largest format size,
// which leaves room for any offer.
struct Chooser {
    std::vector<BYTE> block;
    ACMFORMATCHOOSE fc{};
    Chooser() {
        DWORD size = 0;
        acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &size);
        block.assign(size, 0);
        fc.cbStruct = sizeof fc;
        fc.pwfx = reinterpret_cast<LPWAVEFORMATEX>(block.data());
        fc.cbwfx = size;
        fc.fdwEnum = ACM_FORMATENUMF_OUTPUT;
    }
};

// Takes the answer function away at the end of the scope, also when an ASSERT leaves the test
// early. The lambdas refer to locals of the test, so they must not stay installed after it.
struct HookGuard {
    explicit HookGuard(dict::acmui::ChooserAnswer h) { dict::acmui::SetChooserHook(std::move(h)); }
    ~HookGuard() { dict::acmui::SetChooserHook(nullptr); }
};
} // namespace

// Through acmFormatChoose: the chooser starts at the caller's format and gives back the choice.
TEST(FormatChooser, StartsAtTheGivenFormatAndReturnsTheChoice) {
    dict::test::TestRoot root;
    dict::acmui::InstallFormatChooser();
    Chooser c;
    WAVEFORMATEX start = Pcm(22050, 16, 1);
    std::memcpy(c.block.data(), &start, sizeof start);
    c.fc.fdwStyle = ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT;
    // -2 is a value the chooser does not pass, so it tells "never called" from -1, "no starting
    // format".
    int initialSeen = -2;
    size_t pick = 0;
    std::vector<dict::acmui::FormatChoice> seen;
    HookGuard hook([&](const std::vector<dict::acmui::FormatChoice>& offers, int initial) {
        // Copied, because the offers live only as long as the ChooseFormat call.
        seen = offers;
        initialSeen = initial;
        // choose a format that is not PCM, so that its extra bytes must come along
        for (size_t i = 0; i < offers.size(); ++i)
            if (reinterpret_cast<const WAVEFORMATEX*>(offers[i].format.data())->wFormatTag != WAVE_FORMAT_PCM)
                pick = i;
        // The last format that is not PCM wins; with PCM alone, pick stays 0.
        return static_cast<int>(pick);
    });
    ASSERT_EQ(acmFormatChoose(&c.fc), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    ASSERT_FALSE(seen.empty());
    ASSERT_GE(initialSeen, 0);
    const auto* init =
        reinterpret_cast<const WAVEFORMATEX*>(seen[static_cast<size_t>(initialSeen)].format.data());
    EXPECT_EQ(init->nSamplesPerSec, 22050u);
    EXPECT_EQ(init->wBitsPerSample, 16);
    EXPECT_EQ(init->nChannels, 1);
    // Compares the full stored size, so missing extra bytes would show here.
    EXPECT_EQ(std::memcmp(c.block.data(), seen[pick].format.data(), seen[pick].format.size()), 0);
    EXPECT_EQ(std::string(c.fc.szFormatTag), seen[pick].tagName);
    EXPECT_EQ(std::string(c.fc.szFormat), seen[pick].details);
}

TEST(FormatChooser, CancelTooSmallAndBadArguments) {
    dict::test::TestRoot root;
    Chooser c;
    {
        HookGuard hook([](const auto&, int) { return -1; });
        EXPECT_EQ(dict::acmui::ChooseFormat(&c.fc), static_cast<MMRESULT>(ACMERR_CANCELED));
    }
    {
        // a buffer that holds a PCM format but not a compressed one with its extra bytes
        HookGuard hook([](const std::vector<dict::acmui::FormatChoice>& offers, int) {
            for (size_t i = 0; i < offers.size(); ++i)
                if (offers[i].format.size() > sizeof(WAVEFORMATEX))
                    return static_cast<int>(i);
            return -1;
        });
        // Only the stated size shrinks; the block stays large. If no offer had extra bytes, the
        // function above would return -1 and the result would be ACMERR_CANCELED, so the test
        // would fail rather than pass without checking anything.
        c.fc.cbwfx = sizeof(WAVEFORMATEX);
        EXPECT_EQ(dict::acmui::ChooseFormat(&c.fc), static_cast<MMRESULT>(ACMERR_NOTPOSSIBLE));
    }
    // No answer function is installed any more: bad arguments must be refused before a dialog
    // could open and block the test.
    EXPECT_EQ(dict::acmui::ChooseFormat(nullptr), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
    c.fc.pwfx = nullptr;
    EXPECT_EQ(dict::acmui::ChooseFormat(&c.fc), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
}

// The real dialog: its two lists, answered from a timer; a screenshot for the build.
TEST(FormatChooser, DialogOffersTagsAndFormats) {
    dict::test::TestRoot root;
    // The timer below needs the application object, which ChooseFormat would otherwise create too
    // late.
    dict::ui::EnsureApp();
    Chooser c;
    int tagCount = 0;
    std::vector<std::string> labels;
    std::vector<bool> focused;
    // Held through a pointer so that the function can pass itself to the timer again.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&, poll] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "FormatChooser" && w->isVisible()) {
                auto* tags = w->findChild<QComboBox*>("tags");
                auto* formats = w->findChild<QComboBox*>("formats");
                tagCount = tags->count();
                // the labels read "Format:" and "Attributes:" and their Alt letters reach the lists
                for (QLabel* label : w->findChildren<QLabel*>())
                    labels.push_back(label->buddy() ? label->text().remove('&').toStdString()
                                                    : label->text().toStdString());
                // the Alt letters work in the active window
                w->activateWindow();
                // Waits for activation with a limit: 200 rounds of up to about 10 ms of events and
                // 5 ms of sleep, roughly three seconds.
                for (int i = 0; i < 200 && QApplication::activeWindow() != w; ++i) {
                    QApplication::processEvents(QEventLoop::AllEvents, 10);
                    QThread::msleep(5);
                }
                // The lower list goes first, so Alt+F then has to move the focus back up.
                for (auto [key, list] : {std::pair{Qt::Key_A, formats}, std::pair{Qt::Key_F, tags}}) {
                    qt_sendShortcutOverrideEvent(w, 0, key, Qt::AltModifier, QString(), false, 1);
                    QApplication::processEvents();
                    focused.push_back(list->hasFocus());
                }
                // Both lists need a current item, or accepting would count as cancelled.
                tags->setCurrentIndex(0);
                formats->setCurrentIndex(0);
                const QString folder = QString::fromStdString(dict::test::BinaryDir()) + "/screenshots";
                QDir().mkpath(folder);
                w->grab().save(folder + "/format_chooser.png", "PNG");
                static_cast<QDialog*>(w)->accept();
                // Leaves without starting the timer again, which ends the polling.
                return;
            }
        // The dialog is not visible yet, so look again in 20 ms.
        QTimer::singleShot(20, qApp, *poll);
    };
    QTimer::singleShot(20, qApp, *poll);
    ASSERT_EQ(dict::acmui::ChooseFormat(&c.fc), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    EXPECT_GT(tagCount, 1);
    EXPECT_NE(c.fc.szFormatTag[0], 0);
    // The '&' was removed only from labels with a buddy, so a label tied to no list would keep it
    // and fail here.
    EXPECT_EQ(labels, (std::vector<std::string>{"Format:", "Attributes:"}));
    EXPECT_EQ(focused, (std::vector<bool>{true, true})) << "Alt+A, then Alt+F";
}
