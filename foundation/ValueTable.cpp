/*
 * Answers without looking at its arguments, so a derived class that overrides only some hooks gets
 * zero, FALSE or empty defaults and passing checks for the rest.
 */
#include "ValueTable.h"

int CValueTable::GetDefInt(const char*) {
    return 0;
}
BOOL CValueTable::GetDefBool(const char*) {
    return FALSE;
}
double CValueTable::GetDefDouble(const char*) {
    return 0.0;
}
CString CValueTable::GetDefStr(const char*) {
    return CString();
}
// The count 0 tells the caller that the buffer was not written.
int CValueTable::GetDefArr(const char*, int*, int) {
    return 0;
}
int CValueTable::GetDefBin(const char*, BYTE*, int) {
    return 0;
}
BOOL CValueTable::CheckInt(const char*, int) {
    return TRUE;
}
BOOL CValueTable::CheckBool(const char*, BOOL) {
    return TRUE;
}
BOOL CValueTable::CheckDouble(const char*, double) {
    return TRUE;
}
BOOL CValueTable::CheckStr(const char*, const char*) {
    return TRUE;
}
BOOL CValueTable::CheckArr(const char*, const int*, int) {
    return TRUE;
}
BOOL CValueTable::CheckBin(const char*, const BYTE*, int) {
    return TRUE;
}
