// Ids of the Options sheet's and its pages' templates, controls, pictures and texts (shared by
// options.rc and the sheet's code).
#pragma once

#define IDS_OPT_NOT_AVAILABLE 4000
