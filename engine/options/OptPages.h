#pragma once
// Every page of the Options sheet.

#include "OptAutoSave.h"
#include "OptBook.h"
#include "OptFCtrl.h"
#include "OptFCtrlErr.h"
#include "OptFCtrlNone.h"
#include "OptFold.h"
#include "OptHotKey.h"
#include "OptMP3.h"
#include "OptMin.h"
#include "OptPlay.h"
#include "OptProfile.h"
#include "OptRec.h"
#include "OptSndAct.h"
#include "OptStartUp.h"
