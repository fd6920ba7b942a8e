#pragma once
// The table behind a store of named values: the default each name answers when the store holds
// no usable value, and the check a stored value must pass. This base answers zero, empty and
// always valid; a program's store overrides the hooks with its own tables.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

class CValueTable {
public:
    virtual ~CValueTable() = default;

    virtual int GetDefInt(const char* name);
    virtual BOOL GetDefBool(const char* name);
    virtual double GetDefDouble(const char* name);
    virtual CString GetDefStr(const char* name);
    // Number of integers of the default; with a buffer up to `capacity` of them are copied.
    virtual int GetDefArr(const char* name, int* buffer, int capacity);
    // Length of the default block; with a buffer up to `capacity` bytes are copied.
    virtual int GetDefBin(const char* name, BYTE* buffer, int capacity);
    virtual BOOL CheckInt(const char* name, int value);
    virtual BOOL CheckBool(const char* name, BOOL value);
    virtual BOOL CheckDouble(const char* name, double value);
    virtual BOOL CheckStr(const char* name, const char* text);
    virtual BOOL CheckArr(const char* name, const int* values, int count);
    virtual BOOL CheckBin(const char* name, const BYTE* bytes, int length);
};
