/*
 * The plug-in boundary: every record and function table that the host hands
 * the module, and every one the module hands the host.
 *
 * The host is a 32-bit program that calls plain C functions (cdecl, which
 * DROVEL_CALL spells out in every function type) and lays records out with
 * natural C alignment. A table of functions is a record of named function
 * pointers in the host's entry order; the entry numbers in the comments count
 * from 1, as the host documents them. Entries that the module never calls are
 * kept as placeholders so that the used ones sit at their host offsets.
 *
 * Threads: every entry, either way, runs on the host's calling thread, and
 * none is entered again before it has returned.
 *
 * In C every type and macro carries the prefix Drovel / DROVEL_. C++ code
 * uses the types under the host's own names in namespace drovel (at the end
 * of this header). The header is C as well as C++: the host simulator and the
 * tests include it from both sides of the boundary.
 */
#ifndef DROVEL_HOSTAPI_HOST_H
#define DROVEL_HOSTAPI_HOST_H

#include <stddef.h>
#include <stdint.h>

/* The calling convention of every function that crosses the boundary, either
 * way: cdecl on 32-bit x86, which is the compilers' default there, named so
 * that a build with another default (-mrtd, /Gz) still calls the host's way;
 * 64-bit targets have one convention and need no name. */
#if defined(_MSC_VER) && defined(_M_IX86)
#define DROVEL_CALL __cdecl
#elif defined(__i386__)
#define DROVEL_CALL __attribute__((cdecl))
#else
#define DROVEL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An opaque host handle of a scene item; 0 means no item. */
typedef uint32_t DrovelItemId;

/* A table entry that the module never calls; it only holds its place. */
typedef void(DROVEL_CALL* DrovelUnusedEntry)(void);

/* lookup(service name, 0): the service's table, or null when the host has no
 * such service. The table is owned by the host and outlives the module. */
typedef void*(DROVEL_CALL* DrovelGlobalLookup)(const char* name, int mode);

/* A server's activation. version: the interface version the host speaks,
 * compared exactly. local: the host record of the activation (a motion
 * handler table to fill, or the instance whose panel opens). Returns one of
 * the results below. */
typedef int32_t(DROVEL_CALL* DrovelServerActivation)(int32_t version, DrovelGlobalLookup lookup,
                                                     void* local, void* serverData);

/* Activation results. */
#define DROVEL_ACTIVATION_SUCCESS 0
#define DROVEL_ACTIVATION_UNSUPPORTED_VERSION 1 /* nothing written, nothing looked up */
#define DROVEL_ACTIVATION_UNAVAILABLE 2 /* a needed service, or the panel, cannot be obtained */

/* ---- Module descriptor ------------------------------------------------- */

#define DROVEL_SYNC_WORD 0x04121994u
#define DROVEL_DESCRIPTOR_VERSION 2u
#define DROVEL_MACHINE_TYPE 0x300u

/* The host classes the module's two servers register for, and the one name
 * both register under. */
#define DROVEL_CLASS_MOTION_HANDLER "ItemMotionHandler"
#define DROVEL_CLASS_MOTION_INTERFACE "ItemMotionInterface"
#define DROVEL_SERVER_NAME "Drovel"

/* One registration: the host class it serves, its name, its activation. */
typedef struct DrovelServerRecord {
    const char* className;
    const char* serverName;
    DrovelServerActivation activate;
} DrovelServerRecord;

/* The module's only export, `_mod_descrip`. Constant data: the host reads it
 * after loading the library, before any code of the module runs. */
typedef struct DrovelModuleDescriptor {
    uint32_t syncWord;                 /* DROVEL_SYNC_WORD */
    uint32_t version;                  /* DROVEL_DESCRIPTOR_VERSION */
    uint32_t machine;                  /* DROVEL_MACHINE_TYPE */
    void*(DROVEL_CALL* startup)(void); /* non-null on success; the module returns 4 */
    void(DROVEL_CALL* shutdown)(void); /* does nothing */
    const DrovelServerRecord* servers; /* ends with an all-null record */
} DrovelModuleDescriptor;

/* ---- Motion access, per evaluation ------------------------------------- */

#define DROVEL_PARAM_POSITION 1
#define DROVEL_PARAM_ROTATION 5
#define DROVEL_PARAM_SCALING 6

/* Handed to the motion handler's evaluate entry for one evaluation of the
 * follower. The module reads `time` only, and calls getParam and setParam. */
typedef struct DrovelMotionAccess {
    DrovelItemId item; /* the follower; not read by the module */
    int32_t frame;     /* not read by the module */
    double time;       /* seconds */
    /* Fills all three components with the follower's own value at `time`. */
    void(DROVEL_CALL* getParam)(int32_t code, double time, double vector[3]);
    /* Takes the vector as the follower's value for this evaluation. */
    void(DROVEL_CALL* setParam)(int32_t code, const double vector[3]);
} DrovelMotionAccess;

/* ---- Scene streams ----------------------------------------------------- */

/* read(data, buffer, max): puts the block's next line, without line-end
 * characters, into buffer, NUL-terminated within max bytes (a host may fill
 * all of it without a NUL); delivers nothing or an empty line once the data is
 * exhausted. The module never examines the returned count. */
typedef struct DrovelLoadStream {
    int32_t mode; /* never read */
    void* data;
    int32_t(DROVEL_CALL* read)(void* data, char* buffer, int32_t max);
} DrovelLoadStream;

/* write(data, text, length): one line; length counts the text and its NUL. */
typedef struct DrovelSaveStream {
    int32_t mode; /* never read */
    void* data;
    void(DROVEL_CALL* write)(void* data, const char* text, int32_t length);
} DrovelSaveStream;

/* ---- The motion handler's callback table ------------------------------- */

/* The entries the handler activation writes into the host's table. The
 * instance pointers are the module's own records, opaque to the host. Both
 * interface versions have the same entries 2, 4, 5 and 6; create and copy take
 * one argument more in version 2, which also adds describe. */

/* 2: releases an instance; null is accepted. */
typedef void(DROVEL_CALL* DrovelDestroyEntry)(void* instance);
/* 4, 5: read / write the settings block; return the host's error text,
 * always null (no error). */
typedef const char*(DROVEL_CALL* DrovelLoadEntry)(void* instance, const DrovelLoadStream* stream);
typedef const char*(DROVEL_CALL* DrovelSaveEntry)(void* instance, const DrovelSaveStream* stream);
/* 6: applies the modifier to the follower's motion at access->time. */
typedef void(DROVEL_CALL* DrovelEvaluateEntry)(void* instance, const DrovelMotionAccess* access);
/* 7, version 2 only: the description line, owned by the module and valid
 * until the next description request of any instance. */
typedef const char*(DROVEL_CALL* DrovelDescribeEntry)(void* instance);

/* Interface version 1: six entries. */
typedef struct DrovelMotionHandlerTableV1 {
    /* 1: a new instance, or null when no memory is left; a is not read. */
    void*(DROVEL_CALL* create)(void* a);
    DrovelDestroyEntry destroy; /* 2 */
    /* 3: copies source onto destination; returns null (no error). */
    const char*(DROVEL_CALL* copy)(void* source, void* destination);
    DrovelLoadEntry load;         /* 4 */
    DrovelSaveEntry save;         /* 5 */
    DrovelEvaluateEntry evaluate; /* 6 */
} DrovelMotionHandlerTableV1;

/* Interface version 2: seven entries. */
typedef struct DrovelMotionHandlerTable {
    /* 1: a new instance, or null when no memory is left; a and b are not read. */
    void*(DROVEL_CALL* create)(void* a, void* b);
    DrovelDestroyEntry destroy; /* 2 */
    /* 3: copies source onto destination; c is not read; returns null. */
    const char*(DROVEL_CALL* copy)(void* source, void* destination, void* c);
    DrovelLoadEntry load;         /* 4 */
    DrovelSaveEntry save;         /* 5 */
    DrovelEvaluateEntry evaluate; /* 6 */
    DrovelDescribeEntry describe; /* 7 */
} DrovelMotionHandlerTable;

/* ---- Item information ("LW Item Info") ---------------------------------- */

#define DROVEL_SERVICE_ITEM_INFO "LW Item Info"

#define DROVEL_ITEM_TYPE_OBJECT 0

typedef struct DrovelItemInfoService {
    /* 1: first item of the type (0 objects), or 0. */
    DrovelItemId(DROVEL_CALL* firstItem)(int32_t type, DrovelItemId parent);
    /* 2: the following item of the same type, or 0 after the last. */
    DrovelItemId(DROVEL_CALL* nextItem)(DrovelItemId item);
    DrovelUnusedEntry unused3to8[6];
    /* 9: the item's current name, owned by the host; only read at once. A
     * host may give null. */
    const char*(DROVEL_CALL* itemName)(DrovelItemId item);
    /* 10: fills all three components with the item's value at time. */
    void(DROVEL_CALL* itemParam)(DrovelItemId item, int32_t code, double time, double vector[3]);
} DrovelItemInfoService;

/* ---- Messages ("Info Messages") ----------------------------------------- */

#define DROVEL_SERVICE_MESSAGES "Info Messages"

typedef struct DrovelMessageService {
    DrovelUnusedEntry unused1;
    /* 2: a two-line error box. */
    void(DROVEL_CALL* showError)(const char* firstLine, const char* secondLine);
} DrovelMessageService;

/* ---- Panels ("LWPanelServices") ---------------------------------------- */

#define DROVEL_SERVICE_PANELS "LWPanelServices"

/* addControl's type names. */
#define DROVEL_CONTROL_LIST "LWListControl"
#define DROVEL_CONTROL_FLOAT "FloatControl"
#define DROVEL_CONTROL_TEXT "TextControl"
#define DROVEL_CONTROL_BOOL_BUTTON "BoolButtonControl"

#define DROVEL_VALUE_INTEGER 2
#define DROVEL_VALUE_FLOAT 3

/* Control attributes, for getAttr and setAttr. */
#define DROVEL_ATTR_X 0           /* horizontal position, integer */
#define DROVEL_ATTR_Y 1           /* vertical position, integer */
#define DROVEL_ATTR_VALUE 4       /* the control's value, integer or float by control */
#define DROVEL_ATTR_LABEL_WIDTH 9 /* integer, read only */

/* Panel attributes, for setPanelAttr. */
#define DROVEL_PANEL_ATTR_HEIGHT 3 /* a bare 32-bit integer, not a PanelValue */

/* ControlDesc word 0: the control type code. */
#define DROVEL_DESC_BOOL_BUTTON 8
#define DROVEL_DESC_FLOAT 3
#define DROVEL_DESC_LIST 16 /* word 1: the GlobalLookup */
#define DROVEL_DESC_TEXT 12 /* word 1: a null-ended array of text lines */

/* A control attribute, passed either way. The module sets the type once;
 * the host reads it and fills or takes the value field it names. */
typedef struct DrovelPanelValue {
    int32_t type;      /* DROVEL_VALUE_INTEGER or DROVEL_VALUE_FLOAT */
    int32_t intValue;  /* for type 2 */
    double floatValue; /* for type 3 */
    uint8_t unused[24];
} DrovelPanelValue;

/* The control's creation words: word 0 the type code, words 1 to 5 by type.
 * Six 32-bit words on the host's 32-bit target, where word 1 may carry a
 * pointer; pointer-wide elsewhere so that the pointer still fits. */
typedef struct DrovelControlDesc {
    uintptr_t word[6];
} DrovelControlDesc;

/* A control made by addControl; the host's record, with the control itself
 * passed back first to its entries. */
typedef struct DrovelPanelControl DrovelPanelControl;
struct DrovelPanelControl {
    DrovelUnusedEntry unused1;
    /* 2: fills the field of value that its type names. */
    void(DROVEL_CALL* getAttr)(DrovelPanelControl* control, int32_t code, DrovelPanelValue* value);
    /* 3: sets the attribute from value. */
    void(DROVEL_CALL* setAttr)(DrovelPanelControl* control, int32_t code, DrovelPanelValue* value);
};

typedef struct DrovelPanelService DrovelPanelService;
struct DrovelPanelService {
    /* 1: a panel handle, or null when no panel can be made. */
    void*(DROVEL_CALL* createPanel)(const char* title, DrovelPanelService* service);
    /* 2: the panel goes together with its controls. */
    void(DROVEL_CALL* destroyPanel)(void* panel);
    /* 3: modal; returns once the animator has closed the panel: 0 when the
     * animator cancelled it, otherwise (1) when it was closed with OK. */
    int32_t(DROVEL_CALL* openPanel)(void* panel, int32_t flags);
    DrovelUnusedEntry unused4to7[4];
    /* 8: value points to a bare 32-bit integer for the height (code 3). */
    void(DROVEL_CALL* setPanelAttr)(void* panel, int32_t code, void* value);
    /* 9: a control, or null when it cannot be made. */
    DrovelPanelControl*(DROVEL_CALL* addControl)(void* panel, const char* typeName,
                                                 DrovelControlDesc* desc, const char* label);
};

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Where the host can see a layout, pin it for the 32-bit target. */
#if defined(__cplusplus)
#define DROVEL_STATIC_ASSERT static_assert
#else
#define DROVEL_STATIC_ASSERT _Static_assert
#endif

#if defined(_WIN32) && !defined(_WIN64)
DROVEL_STATIC_ASSERT(sizeof(DrovelModuleDescriptor) == 24, "descriptor size");
DROVEL_STATIC_ASSERT(offsetof(DrovelModuleDescriptor, servers) == 20, "descriptor servers");
DROVEL_STATIC_ASSERT(sizeof(DrovelServerRecord) == 12, "server record size");
DROVEL_STATIC_ASSERT(sizeof(DrovelMotionAccess) == 24, "MotionAccess size");
DROVEL_STATIC_ASSERT(offsetof(DrovelMotionAccess, frame) == 4, "MotionAccess frame");
DROVEL_STATIC_ASSERT(offsetof(DrovelMotionAccess, time) == 8, "MotionAccess time");
DROVEL_STATIC_ASSERT(offsetof(DrovelMotionAccess, getParam) == 16, "MotionAccess getParam");
DROVEL_STATIC_ASSERT(offsetof(DrovelMotionAccess, setParam) == 20, "MotionAccess setParam");
DROVEL_STATIC_ASSERT(sizeof(DrovelLoadStream) == 12, "LoadStream size");
DROVEL_STATIC_ASSERT(offsetof(DrovelLoadStream, read) == 8, "LoadStream read");
DROVEL_STATIC_ASSERT(sizeof(DrovelSaveStream) == 12, "SaveStream size");
DROVEL_STATIC_ASSERT(offsetof(DrovelSaveStream, write) == 8, "SaveStream write");
DROVEL_STATIC_ASSERT(sizeof(DrovelMotionHandlerTableV1) == 24, "handler table v1 size");
DROVEL_STATIC_ASSERT(offsetof(DrovelMotionHandlerTableV1, destroy) == 4, "v1 destroy");
DROVEL_STATIC_ASSERT(offsetof(DrovelMotionHandlerTableV1, copy) == 8, "v1 copy");
DROVEL_STATIC_ASSERT(offsetof(DrovelMotionHandlerTableV1, load) == 12, "v1 load");
DROVEL_STATIC_ASSERT(offsetof(DrovelMotionHandlerTableV1, save) == 16, "v1 save");
DROVEL_STATIC_ASSERT(offsetof(DrovelMotionHandlerTableV1, evaluate) == 20, "v1 evaluate");
DROVEL_STATIC_ASSERT(sizeof(DrovelMotionHandlerTable) == 28, "handler table size");
DROVEL_STATIC_ASSERT(offsetof(DrovelMotionHandlerTable, destroy) == 4, "destroy");
DROVEL_STATIC_ASSERT(offsetof(DrovelMotionHandlerTable, copy) == 8, "copy");
DROVEL_STATIC_ASSERT(offsetof(DrovelMotionHandlerTable, load) == 12, "load");
DROVEL_STATIC_ASSERT(offsetof(DrovelMotionHandlerTable, save) == 16, "save");
DROVEL_STATIC_ASSERT(offsetof(DrovelMotionHandlerTable, evaluate) == 20, "evaluate");
DROVEL_STATIC_ASSERT(offsetof(DrovelMotionHandlerTable, describe) == 24, "describe");
DROVEL_STATIC_ASSERT(offsetof(DrovelItemInfoService, nextItem) == 4, "ItemInfo nextItem");
DROVEL_STATIC_ASSERT(offsetof(DrovelItemInfoService, itemName) == 32, "ItemInfo itemName");
DROVEL_STATIC_ASSERT(offsetof(DrovelItemInfoService, itemParam) == 36, "ItemInfo itemParam");
DROVEL_STATIC_ASSERT(offsetof(DrovelMessageService, showError) == 4, "Message showError");
DROVEL_STATIC_ASSERT(sizeof(DrovelPanelValue) == 40, "PanelValue size");
DROVEL_STATIC_ASSERT(offsetof(DrovelPanelValue, intValue) == 4, "PanelValue int");
DROVEL_STATIC_ASSERT(offsetof(DrovelPanelValue, floatValue) == 8, "PanelValue float");
DROVEL_STATIC_ASSERT(sizeof(DrovelControlDesc) == 24, "ControlDesc size");
DROVEL_STATIC_ASSERT(offsetof(DrovelPanelControl, getAttr) == 4, "PanelControl getAttr");
DROVEL_STATIC_ASSERT(offsetof(DrovelPanelControl, setAttr) == 8, "PanelControl setAttr");
DROVEL_STATIC_ASSERT(offsetof(DrovelPanelService, destroyPanel) == 4, "PanelService destroyPanel");
DROVEL_STATIC_ASSERT(offsetof(DrovelPanelService, openPanel) == 8, "PanelService openPanel");
DROVEL_STATIC_ASSERT(offsetof(DrovelPanelService, setPanelAttr) == 28, "PanelService setPanelAttr");
DROVEL_STATIC_ASSERT(offsetof(DrovelPanelService, addControl) == 32, "PanelService addControl");
#endif

/* Pointer-width independent: ControlDesc word 1 must hold a pointer, and a
 * version-1 table is the leading part of a version-2 one. */
DROVEL_STATIC_ASSERT(sizeof(uintptr_t) >= sizeof(void*), "ControlDesc word holds a pointer");
DROVEL_STATIC_ASSERT(sizeof(DrovelItemId) == 4, "ItemId is 32-bit");
DROVEL_STATIC_ASSERT(sizeof(DrovelMotionHandlerTableV1) ==
                         offsetof(DrovelMotionHandlerTable, describe),
                     "a version-1 table is the first six entries of a version-2 one");

#ifdef __cplusplus
/* The host's names, for the module's C++ and the test host's. */
namespace drovel {
using ItemId = ::DrovelItemId;
using GlobalLookup = ::DrovelGlobalLookup;
using ServerActivation = ::DrovelServerActivation;
using ServerRecord = ::DrovelServerRecord;
using ModuleDescriptor = ::DrovelModuleDescriptor;
using MotionAccess = ::DrovelMotionAccess;
using LoadStream = ::DrovelLoadStream;
using SaveStream = ::DrovelSaveStream;
using MotionHandlerTableV1 = ::DrovelMotionHandlerTableV1;
using MotionHandlerTable = ::DrovelMotionHandlerTable;
using DestroyEntry = ::DrovelDestroyEntry;
using LoadEntry = ::DrovelLoadEntry;
using SaveEntry = ::DrovelSaveEntry;
using EvaluateEntry = ::DrovelEvaluateEntry;
using DescribeEntry = ::DrovelDescribeEntry;
using ItemInfoService = ::DrovelItemInfoService;
using MessageService = ::DrovelMessageService;
using PanelValue = ::DrovelPanelValue;
using ControlDesc = ::DrovelControlDesc;
using PanelControl = ::DrovelPanelControl;
using PanelService = ::DrovelPanelService;
} // namespace drovel
#endif

#endif /* DROVEL_HOSTAPI_HOST_H */
