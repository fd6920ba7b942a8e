// What follows every completed save of a caller's recording: the file is closed in the line's
// engine and loses its "Active-" prefix, the save goes into the trace and the event log, and the
// alert, e-mail and copy jobs are posted to the main frame in this order.

#include "Sess.h"

#include "AlertJob.h"
#include "CopyJob.h"
#include "FNFrmt.h"
#include "FileApi.h"
#include "FileHelpers.h"
#include "FileProt.h"
#include "MailJob.h"
#include "Messages.h"
#include "QST.h"
#include "TD.h"
#include "TextHelpers.h"
#include "UserPrm.h"
#include "phone/data/CopyRec.h"
#include "PhoneProduct.h"
#include "RegOpt.h"
#include "Utils.h"
#include "WinUser.h"

#include <memory>

namespace {
CString Res(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// Every "&id" of the text replaced by the user's name.
CString WithUserName(const CString& text, const CString& name) {
    CString out = text;
    out.Replace(Res(IDS_MAIL_ID_TOKEN), name);
    return out;
}

CString NoTrailSlash(const CString& folder) {
    CString f = folder;
    SetTrailSlashStr(f, 0);
    return f;
}

// Posts a job to the main frame; the frame owns it from then on. A job that cannot be posted
// is freed here.
template <typename Job> void PostJob(UINT message, std::unique_ptr<Job> job) {
    HWND frame = GetLineFrameWnd();
    if (frame && PostMessage(frame, message, reinterpret_cast<WPARAM>(job.get()), 0))
        job.release();
}
} // namespace

BOOL CSess::AfterSave(CString path, BOOL priority) {
    QST* engine = m_pLine ? m_pLine->GetEngine() : nullptr;
    const BOOL newFile = engine && engine->IsNewFile();
    if (engine)
        engine->CloseFile();
    return AfterClose(path, priority, newFile);
}

BOOL CSess::AfterClose(CString path, BOOL priority, BOOL newFile) {
    static const char* const kTag = "CSess::AfterSave";
    const CString action = Res(newFile ? IDS_SESS_ACTION_NEW : IDS_SESS_ACTION_UPDATE);
    if (!SetFileNameInactive(path, TRUE)) {
        AddErrorPoint(ErrSlot(), FormatStr("%s_1", kTag));
        PostLineError();
        PlayErrorAndHangUp();
        return FALSE;
    }
    // the recording carries its account, for the lookups of later calls
    if (m_pUserPrm)
        MarkRecordingOwner(path, m_pUserPrm->RecordId);

    const CString line = FormatStr("dev=%d p:%s %s Action=%s", static_cast<int>(DevId()), kTag, path, action);
    Trace(line, TRUE);
    if (GetLogEventUse()) {
        const int type = GetLogEventType();
        if (type == 3) {
            AppEventLog().WriteStr(line + "\r\n", TRUE);
        } else if (type == 1 && m_pUserPrm) {
            CString number;
            GetNumbFileNameFrmt(SplitPathEx(path).fileName, m_pUserPrm->Frmt.IsAddDateTime,
                                m_pUserPrm->Frmt.DateTimeLevel == 2, number);
            AppEventLog().WriteStr(FormatStr("%s;%s;%s\r\n", m_pUserPrm->Name, m_pUserPrm->ID, number), TRUE);
        }
    }

    ResetPrevWalk();
    if (!m_pUserPrm)
        return TRUE;
    const CUserPrm& u = *m_pUserPrm;

    if (u.Alert.IsWnd || u.Alert.IsPlay) {
        auto job = std::make_unique<CAlertJob>();
        job->IsWnd = u.Alert.IsWnd ? 1 : 0;
        job->IsPlay = u.Alert.IsPlay ? 1 : 0;
        job->TypeFile = u.Alert.TypeFile;
        job->UserName = u.Name;
        job->File = u.Alert.File;
        PostJob(WM_MESS_ALR_NEWREC, std::move(job));
    }

    if (u.Alert.IsEmail) {
        auto job = std::make_unique<CMailJob>();
        job->MailType = u.Alert.MailType;
        job->UserId = u.RecordId;
        job->Recipient = u.Alert.Address;
        job->Subject = WithUserName(u.Alert.Subject, u.Name);
        job->Body = WithUserName(u.Alert.Body, u.Name);
        if (u.Alert.MailType == MAIL_TYPE_SMTP) {
            job->SmtpServer = u.Alert.Smtp.Server;
            job->Sender = u.Alert.Smtp.Address;
            job->Account = u.Alert.Smtp.Account;
            job->Password = u.Alert.Smtp.Password;
            job->Port = u.Alert.Smtp.Port;
            job->Aut = u.Alert.Smtp.Aut ? 1 : 0;
        }
        PostJob(WM_MESS_ALR_MAIL, std::move(job));
    }

    if (u.CopyPrm.IsCopyFold || u.CopyPrm.IsCopyFtp) {
        auto job = std::make_unique<CCopyJob>();
        job->UserId = u.RecordId;
        job->Path = path;
        job->Priority = priority ? 1 : 0;
        job->IsCopyFold = u.CopyPrm.IsCopyFold ? 1 : 0;
        job->IsCopyFtp = u.CopyPrm.IsCopyFtp ? 1 : 0;
        job->IsDel = u.CopyPrm.IsDel ? 1 : 0;
        job->Fold = NoTrailSlash(u.CopyPrm.Fold);
        job->FtpAddress = u.CopyPrm.FtpAddress;
        job->FtpFold = NoTrailSlash(u.CopyPrm.FtpFold);
        job->FtpAccount = u.CopyPrm.FtpAccount;
        job->FtpPassword = u.CopyPrm.FtpPassword;
        job->RecFolds = GetRecFolds();
        // the copies are pending on disk before the job waits in the frame's queue and for the
        // worker: a server killed meanwhile makes them at its next start
        WritePendingCopy(*job);
        PostJob(WM_MESS_COPYREC, std::move(job));
    }
    return TRUE;
}

BOOL CSess::KeepUnsaved() {
    QST* engine = m_pLine ? m_pLine->GetEngine() : nullptr;
    if (!engine || engine->GetFileStatus() != UserFile)
        return FALSE;
    const CString original = engine->GetFileName();
    // the server's temporary folder, else the system's: rarely on the recordings' file system
    CString folder = AppOptions().GetStr("FoldTemp");
    ErrorSlot ignored;
    if (folder.IsEmpty() || (!IsDirExist(folder) && !CreateFoldUp(ignored, folder))) {
        char buffer[MAX_PATH + 1] = {0};
        folder = GetTempPath(MAX_PATH, buffer) ? CString(buffer) : CString("/tmp/");
    }
    SetTrailSlashStr(folder, 1);
    CString name = SplitPathEx(original).fileName;
    if (IsActiveName(name))
        name = name.Mid(Res(IDS_ACTIVE_PREFIX).GetLength());
    const int dot = name.ReverseFind('.');
    const CString stem = dot > 0 ? name.Left(dot) : name, ext = dot > 0 ? name.Mid(dot) : CString(".wav");
    CString kept = folder + stem + ext;
    for (int n = 2; IsFileExist(kept) && n < 10000; ++n)
        kept = folder + FormatStr("%s(%d)%s", stem.GetString(), n, ext.GetString());
    // the failure being reported stays what it is: this attempt only adds to the event log
    ErrorSlot pending = std::move(ErrSlot());
    const BOOL saved = engine->SaveAs(kept, VARIANT_FALSE);
    const CString why = ErrSlot() ? ErrSlot()->GetText() : CString();
    ErrSlot() = std::move(pending);
    if (!saved) {
        WriteEventNote(FormatStr("The recording %s could not be saved, nor kept in %s: %s",
                                 original.GetString(), folder.GetString(), why.GetString()));
        return FALSE;
    }
    Trace(FormatStr("dev=%d p:CSess::KeepUnsaved %s kept as %s", static_cast<int>(DevId()),
                    original.GetString(), kept.GetString()),
          TRUE);
    WriteEventNote(FormatStr("The recording %s could not be saved, it is kept as %s", original.GetString(),
                             kept.GetString()));
    return TRUE;
}
