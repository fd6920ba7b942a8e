#pragma once
// Classes the framework creates by name: a frame's view is made from the run-time class
// its creation context names.
//
//   class CMyView : public CFormView { DECLARE_DYNCREATE(CMyView) ... };
//   IMPLEMENT_DYNCREATE(CMyView, CFormView)
//   context.m_pNewViewClass = RUNTIME_CLASS(CMyView);

#include "Object.h"

struct CRuntimeClass {
    const char* m_lpszClassName;
    CObject* (*m_pfnCreateObject)();
    // A new object of the class (the caller owns it), or null when it cannot be made.
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

#define DECLARE_DYNCREATE(theClass)                                                                          \
public:                                                                                                      \
    static const CRuntimeClass class##theClass;                                                              \
    static CObject* CreateObject();                                                                          \
    DICT_DECLARE_RUNTIME_CLASS(theClass)

#define IMPLEMENT_DYNCREATE(theClass, baseClass)                                                             \
    const CRuntimeClass theClass::class##theClass = {#theClass, &theClass::CreateObject};                    \
    CObject* theClass::CreateObject() { return new theClass; }

#define RUNTIME_CLASS(theClass) (&theClass::class##theClass)
