/* SPDX-License-Identifier: MIT */
/*
 * host_interface.h - the object interface that a network-modelling host
 * offers to the attribute conversion libraries it loads.
 *
 * The conversion library calls these functions and never defines them: they
 * stay undefined in it and are bound when the host loads it.  The object
 * functions (Zel_Obj_, Zel_Topo_) come from the host's library velkobj, the
 * warning function from velkmsg.  Usable from C and C++.
 *
 * On Windows a library cannot leave names for the loading program to
 * supply: the conversion library imports the object functions from
 * velkobj.dll and the warning function from velkmsg.dll, so ZEL_OBJ_API
 * and ZEL_MSG_API declare them __declspec(dllimport), and
 * __declspec(dllexport) while velkobj (ZEL_BUILDING_VELKOBJ) or velkmsg
 * (ZEL_BUILDING_VELKMSG) is built.  Elsewhere both marks are empty.
 *
 * Paths name attributes: "IGRP Parameters", "Processes [0].Process Tag".
 * Names are joined by "."; one space and a bracketed decimal index after a
 * table's name select that row, counting from 0 ("Processes[0]" names no
 * row); a table named without an index, where the path goes on past it,
 * stands for its row 0; a path ending in ".count", or the name "count" asked
 * of a table value, gives the table's number of rows as an int.
 */
#ifndef ZEL_HOST_INTERFACE_H
#define ZEL_HOST_INTERFACE_H

#if defined(_WIN32)
#if defined(ZEL_BUILDING_VELKOBJ)
#define ZEL_OBJ_API __declspec(dllexport)
#else
#define ZEL_OBJ_API __declspec(dllimport)
#endif
#if defined(ZEL_BUILDING_VELKMSG)
#define ZEL_MSG_API __declspec(dllexport)
#else
#define ZEL_MSG_API __declspec(dllimport)
#endif
#else
#define ZEL_OBJ_API
#define ZEL_MSG_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Handle of an object, a table value or a row.  Passed and returned by
 * value; its bytes are the host's.  The invalid handle is the value of
 * Zel_Obj_Invalid_Get(). */
typedef struct Zel_Obj {
    unsigned long long word[8];
} Zel_Obj;

#if defined(__cplusplus)
static_assert(sizeof(Zel_Obj) == 64, "Zel_Obj is 64 bytes");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(Zel_Obj) == 64, "Zel_Obj is 64 bytes");
#else
typedef char zel_obj_is_64_bytes[sizeof(Zel_Obj) == 64 ? 1 : -1];
#endif

/* Nonzero when obj has the attribute; a path is followed as in every call. */
ZEL_OBJ_API int Zel_Obj_Attr_Exists(Zel_Obj obj, const char *name);

/* Reads the attribute at path into out, whose storage has the attribute's
 * own type: int for integers and counts, double for reals, char[512] for
 * texts and symbols (at most 511 characters and the zero), Zel_Obj for a
 * table: a new value handle, a copy that the caller owns and must release
 * once with Zel_Obj_Destroy.  Returns 1 on success; on failure 0, and *out
 * is left as it was. */
ZEL_OBJ_API int Zel_Obj_Attr_Get(Zel_Obj obj, const char *path, void *out);

/* Writes the attribute at path.  value points at a Zel_Obj value handle for
 * a table (the host copies the table in; the handle stays the caller's),
 * at a zero-terminated text otherwise: an integer attribute stays an
 * integer when the text is a decimal integer, any other non-text attribute
 * becomes or stays a symbol, a text stays a text, a missing last attribute
 * is created as a text unless the host's attribute definitions give its
 * name another type (a name defined as a symbol is created as a symbol).
 * A path through a missing table or row changes nothing. */
ZEL_OBJ_API int Zel_Obj_Attr_Set(Zel_Obj obj, const char *path, const void *value);

/* Copies the source's attribute, of any type, to the target's path; fails,
 * changing nothing, when the source lacks it. */
ZEL_OBJ_API int Zel_Obj_Attr_Set_From_Obj_Attr(Zel_Obj target, const char *target_path,
                                               Zel_Obj source, const char *source_path);

/* Nonzero only when the attribute exists and holds a symbol, which is then
 * written to text, a char[1024] (at most 1023 characters and the zero). */
ZEL_OBJ_API int Zel_Obj_Attr_Symbol_Get(Zel_Obj obj, const char *name, char *text);

/* Sets the attribute to the symbol, creating it when it is missing. */
ZEL_OBJ_API int Zel_Obj_Attr_Symbol_Set(Zel_Obj obj, const char *name, const char *symbol);

/* Releases a value handle returned by Zel_Obj_Attr_Get, exactly once.
 * Object handles given by the host and row handles are never released. */
ZEL_OBJ_API void Zel_Obj_Destroy(Zel_Obj obj);

/* Nonzero for the invalid handle. */
ZEL_OBJ_API int Zel_Obj_Invalid(Zel_Obj obj);

/* The invalid handle. */
ZEL_OBJ_API Zel_Obj Zel_Obj_Invalid_Get(void);

/* Number of rows of a table value of the given child kind; 0 for another
 * kind.  Rows that the table holds as missing are counted. */
ZEL_OBJ_API int Zel_Topo_Child_Count_Get(Zel_Obj obj, int kind);

/* Row index (from 0) of a table value, or the invalid handle for another
 * kind, an index out of range or a missing row.  A row handle lives as long
 * as the value it came from and is never released. */
ZEL_OBJ_API Zel_Obj Zel_Topo_Child_Get(Zel_Obj obj, int kind, int index);

/* Shows text as a warning; the conversions pass (0, text, 0, 0). */
ZEL_MSG_API int Zel_Msg_Warning(int code, const char *text, const char *detail,
                                const char *hint);

#ifdef __cplusplus
}
#endif

#endif /* ZEL_HOST_INTERFACE_H */
