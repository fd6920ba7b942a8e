#pragma once
// The root of the class library's objects that carry a run-time class: the name of
// their most derived class, as text (used in internal-error messages).

class CObject {
public:
    virtual ~CObject() = default;
    // The name of the object's class, for instance "CBlockStore".
    virtual const char* GetRuntimeClassName() const { return "CObject"; }
};

// Declares the run-time class name of a class derived from CObject.
#define DICT_DECLARE_RUNTIME_CLASS(name)                                                                     \
    const char* GetRuntimeClassName() const override {                                                       \
        return #name;                                                                                        \
    }
