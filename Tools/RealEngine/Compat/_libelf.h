// The engine's stack walker was written against its bundled ELF/DWARF library and names that library's
// internal structures; the system's libelf and libdwarf call them differently and lack one string accessor.
#pragma once
#include <libelf.h>
#include <libdwarf.h>
#define _Elf Elf
#define _Dwarf_Debug Dwarf_Debug_s

static inline int dwarf_attrval_string(Dwarf_Die Die, Dwarf_Half Attribute, const char** OutValue, Dwarf_Error* Error)
{
	Dwarf_Attribute Attr;
	int Result = dwarf_attr(Die, Attribute, &Attr, Error);
	if (Result != DW_DLV_OK)
	{
		return Result;
	}
	char* Value = nullptr;
	Result = dwarf_formstring(Attr, &Value, Error);
	if (Result == DW_DLV_OK)
	{
		*OutValue = Value;
	}
	return Result;
}
