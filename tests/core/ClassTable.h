#pragma once
// Every engine class the registry knows when the whole engine is built: ID, registered name,
// base ID, abstract flag, and the type name the compiler gives a pointer to the class.
struct ClassTableRow {
    int id;
    const char* name;
    int base;
    bool isAbstract;
    const char* typeName;
};

extern const ClassTableRow kClassTable[];
extern const int kClassTableSize;
