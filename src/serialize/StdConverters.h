#pragma once
// The standard renames and conversions of the tolerant reader: type names that may be read as
// another, and the numeric conversions between the integer types and between float and double.
class SafeBinaryRead;

// Registers the standard set once; later calls do nothing.
void InitializeStdConverters();

// The conversion function of a field stored as Stored and declared as Declared: reads the
// stored value as a Stored and stores it converted.
template <class Stored, class Declared>
bool StdTemplateConversionFunction(void* data, SafeBinaryRead& transfer);
