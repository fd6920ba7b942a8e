/*
 * Lists the formats the codec manager offers, gets one picked by index, and copies that format and
 * its two texts into the caller's structure. ChooseFormat drives the path: it collects the offers
 * once, looks for a starting offer and then asks either the installed answer function or the
 * dialog. From then on a choice is just an index into that one list, with -1 for none or
 * cancelled, so the list must not change in between. The answer function is shared state, read and
 * written under g_lock.
 */
#include "FormatChooser.h"

#include "UiCore.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>

#include <cstring>
#include <mutex>

namespace dict::acmui {
namespace {
std::mutex g_lock;
ChooserAnswer g_answer;

// For example, a compressed format with cbSize 32 takes sizeof(WAVEFORMATEX) + 32 bytes.
size_t FormatBytes(const WAVEFORMATEX* f) {
    // a PCM format's cbSize means nothing (it may be left unset)
    return f->wFormatTag == WAVE_FORMAT_PCM ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMATEX) + f->cbSize;
}

bool SameFormat(const std::vector<BYTE>& offer, const WAVEFORMATEX* f) {
    const auto* o = reinterpret_cast<const WAVEFORMATEX*>(offer.data());
    if (o->wFormatTag != f->wFormatTag || o->nChannels != f->nChannels ||
        o->nSamplesPerSec != f->nSamplesPerSec || o->wBitsPerSample != f->wBitsPerSample ||
        o->nAvgBytesPerSec != f->nAvgBytesPerSec || o->nBlockAlign != f->nBlockAlign)
        return false;
    // PCM must leave before cbSize is read: ChooseFormat accepts a caller's buffer that ends just
    // before that field.
    if (f->wFormatTag == WAVE_FORMAT_PCM)
        return true;
    // Equal cbSize comes first, so one length is right for both sides; o + 1 and f + 1 are the
    // first bytes after the fixed header.
    return o->cbSize == f->cbSize && std::memcmp(o + 1, f + 1, f->cbSize) == 0;
}

// Cuts text that is too long and always ends it with a zero: size 4 and "ABCDE" give "ABC". The
// size must be at least 1, or size - 1 wraps around.
void CopyText(char* dest, size_t size, const std::string& text) {
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(dest, text.data(), n);
    dest[n] = 0;
}

// The dialog: tag list over format list. Gives the chosen index or -1.
int RunDialog(const ACMFORMATCHOOSE& fc, const std::vector<FormatChoice>& offers, int initial) {
    QWidget* parent = nullptr;
    if (auto w = ui::Find(fc.hwndOwner))
        parent = w->widget;
    // Becomes null if the dialog is destroyed while the loop runs, for instance together with its
    // parent; the code after the loop relies on that.
    QPointer<QDialog> dlg = new QDialog(parent);
    dlg->setObjectName("FormatChooser");
    dlg->setWindowTitle(ui::Q(fc.pszTitle ? fc.pszTitle : "Sound Selection"));
    auto* form = new QFormLayout(dlg);
    auto* tags = new QComboBox(dlg);
    tags->setObjectName("tags");
    auto* formats = new QComboBox(dlg);
    formats->setObjectName("formats");
    // labels with the list they name as buddy: the '&' becomes the Alt key's letter
    form->addRow("&Format:", tags);
    form->addRow("&Attributes:", formats);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dlg.data(), &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg.data(), &QDialog::reject);
    for (const FormatChoice& o : offers)
        if (tags->findText(ui::Q(o.tagName)) < 0)
            tags->addItem(ui::Q(o.tagName));
    // A row in the filtered list is not an index into offers, so each item carries that index as
    // data. With tags A, B, B, choosing B shows rows 0 and 1 holding 1 and 2.
    auto fill = [&offers, tags, formats] {
        formats->clear();
        for (size_t i = 0; i < offers.size(); ++i)
            if (ui::Q(offers[i].tagName) == tags->currentText())
                formats->addItem(ui::Q(offers[i].details), static_cast<int>(i));
    };
    // Connected only after the tags are in, since adding the first item already changes the
    // current index.
    QObject::connect(tags, &QComboBox::currentIndexChanged, dlg.data(), fill);
    if (initial >= 0) {
        tags->setCurrentText(ui::Q(offers[static_cast<size_t>(initial)].tagName));
        // Needed even after setCurrentText: if the tag was already current no signal came and the
        // list is still empty. A second fill does no harm, as it clears first.
        fill();
        formats->setCurrentIndex(formats->findData(initial));
    } else {
        fill();
    }
    dlg->setWindowModality(Qt::ApplicationModal);
    bool finished = false;
    int result = QDialog::Rejected;
    QObject::connect(dlg.data(), &QDialog::finished, [&](int r) {
        finished = true;
        result = r;
    });
    dlg->open();
    ui::RunModalLoop([&] { return finished || !dlg; });
    int chosen = -1;
    // The dialog owns formats, so dlg is tested before the list is touched. An empty list has
    // index -1 and counts as cancelled.
    if (dlg && result == QDialog::Accepted && formats->currentIndex() >= 0)
        chosen = formats->currentData().toInt();
    delete dlg.data();
    return chosen;
}
} // namespace

std::vector<FormatChoice> OfferedFormats(const ACMFORMATCHOOSE& fc) {
    std::vector<FormatChoice> offers;
    DWORD maxSize = 0;
    if (acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &maxSize) != MMSYSERR_NOERROR || maxSize == 0)
        return offers;
    std::vector<BYTE> buffer(std::max<size_t>(maxSize, sizeof(WAVEFORMATEX)));
    // The caller's format seeds the buffer, because the enumeration reads its restrictions from
    // there as well as writing each result to it.
    if (fc.pwfxEnum) {
        size_t n = std::min(buffer.size(), FormatBytes(fc.pwfxEnum));
        std::memcpy(buffer.data(), fc.pwfxEnum, n);
    }
    ACMFORMATDETAILS fd{};
    fd.cbStruct = sizeof fd;
    fd.pwfx = reinterpret_cast<LPWAVEFORMATEX>(buffer.data());
    fd.cbwfx = static_cast<DWORD>(buffer.size());
    fd.dwFormatTag = fc.pwfxEnum ? fc.pwfxEnum->wFormatTag : WAVE_FORMAT_UNKNOWN;
    acmFormatEnum(
        nullptr, &fd,
        [](HACMDRIVERID, LPACMFORMATDETAILS d, DWORD_PTR inst, DWORD) -> BOOL {
            auto& out = *reinterpret_cast<std::vector<FormatChoice>*>(inst);
            // The bytes are copied because the buffer behind pwfx is gone once OfferedFormats
            // returns.
            size_t n = std::min<size_t>(d->cbwfx, FormatBytes(d->pwfx));
            FormatChoice c;
            c.format.assign(reinterpret_cast<const BYTE*>(d->pwfx),
                            reinterpret_cast<const BYTE*>(d->pwfx) + n);
            ACMFORMATTAGDETAILS td{};
            td.cbStruct = sizeof td;
            td.dwFormatTag = d->dwFormatTag;
            // If the tag lookup fails, the format is still offered, with an empty tag name.
            if (acmFormatTagDetails(nullptr, &td, ACM_FORMATTAGDETAILSF_FORMATTAG) == MMSYSERR_NOERROR)
                c.tagName.assign(td.szFormatTag, strnlen(td.szFormatTag, sizeof td.szFormatTag));
            c.details.assign(d->szFormat, strnlen(d->szFormat, sizeof d->szFormat));
            out.push_back(std::move(c));
            return TRUE;
        },
        reinterpret_cast<DWORD_PTR>(&offers), fc.fdwEnum);
    return offers;
}

MMRESULT ChooseFormat(LPACMFORMATCHOOSE fc) {
    if (!fc || !fc->pwfx || fc->cbwfx < sizeof(WAVEFORMATEX) - sizeof(WORD))
        return MMSYSERR_INVALPARAM;
    ui::EnsureApp();
    std::vector<FormatChoice> offers = OfferedFormats(*fc);
    int initial = -1;
    // The first match wins; without the style flag, or without a match, initial stays -1.
    if (fc->fdwStyle & ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT)
        for (size_t i = 0; i < offers.size() && initial < 0; ++i)
            if (SameFormat(offers[i].format, fc->pwfx))
                initial = static_cast<int>(i);
    ChooserAnswer answer;
    {
        // Only the copy is made under the lock. The call comes after it, so an answer function may
        // itself call SetChooserHook without a deadlock.
        std::lock_guard<std::mutex> g(g_lock);
        answer = g_answer;
    }
    int chosen = answer ? answer(offers, initial) : RunDialog(*fc, offers, initial);
    if (chosen < 0 || static_cast<size_t>(chosen) >= offers.size())
        return ACMERR_CANCELED;
    const FormatChoice& c = offers[static_cast<size_t>(chosen)];
    // Checked before anything is written, so a choice that does not fit leaves the caller's
    // structure as it was.
    if (c.format.size() > fc->cbwfx)
        return ACMERR_NOTPOSSIBLE;
    std::memcpy(fc->pwfx, c.format.data(), c.format.size());
    if (fc->pwfx->wFormatTag == WAVE_FORMAT_PCM && fc->cbwfx >= sizeof(WAVEFORMATEX))
        fc->pwfx->cbSize = 0;
    CopyText(fc->szFormatTag, sizeof fc->szFormatTag, c.tagName);
    CopyText(fc->szFormat, sizeof fc->szFormat, c.details);
    return MMSYSERR_NOERROR;
}

void InstallFormatChooser() {
    acm::SetFormatChooserHook(&ChooseFormat);
}

// An empty function brings the dialog back.
void SetChooserHook(ChooserAnswer hook) {
    std::lock_guard<std::mutex> g(g_lock);
    g_answer = std::move(hook);
}
} // namespace dict::acmui
