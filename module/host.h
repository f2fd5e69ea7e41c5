/*
 * The host's side of the plug-in boundary: every record and function table
 * that the host hands the module, and every one the module hands the host.
 *
 * The host is a 32-bit program that calls plain C functions (cdecl) and lays
 * records out with natural C alignment. Tables of functions are records of
 * function pointers in entry order; entry numbers below count from 1, as the
 * host documents them. Entries that the module never calls are kept as
 * placeholders so that the used ones sit at their host offsets.
 *
 * This header is C as well as C++: the host simulator and the tests include it
 * from both sides of the boundary.
 */
#ifndef DROVEL_MODULE_HOST_H
#define DROVEL_MODULE_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An opaque host handle of a scene item; 0 means no item. */
typedef uint32_t ItemId;

/* Any function entry, as stored in a table; cast to the entry's own type. */
typedef void (*HostFunction)(void);

/* lookup(service name, 0): the service's table, or null when the host has no
 * such service. The table is owned by the host and outlives the module. */
typedef void* (*GlobalLookup)(const char* name, int mode);

/* A server's activation. version: the interface version the host speaks,
 * compared exactly. local: the host record of the activation (a
 * MotionHandlerTable to fill, or the instance whose panel opens). Returns 0 on
 * success, 1 for an unsupported version, 2 when a needed service or the panel
 * cannot be obtained. */
typedef int32_t (*ServerActivation)(int32_t version, GlobalLookup lookup,
                                    void* local, void* serverData);

/* ---- Module descriptor ------------------------------------------------- */

#define DROVEL_SYNC_WORD 0x04121994u
#define DROVEL_DESCRIPTOR_VERSION 2u
#define DROVEL_MACHINE_TYPE 0x300u

/* One registration: the host class it serves, its name, its activation. */
typedef struct ServerRecord {
    const char* className;
    const char* serverName;
    ServerActivation activate;
} ServerRecord;

/* The module's only export, `_mod_descrip`. Constant data: the host reads it
 * after loading the library, before any code of the module runs. */
typedef struct ModuleDescriptor {
    uint32_t syncWord;          /* DROVEL_SYNC_WORD */
    uint32_t version;           /* DROVEL_DESCRIPTOR_VERSION */
    uint32_t machine;           /* DROVEL_MACHINE_TYPE */
    void* (*startup)(void);     /* non-null on success; the module returns 4 */
    void (*shutdown)(void);     /* does nothing */
    const ServerRecord* servers; /* ends with an all-null record */
} ModuleDescriptor;

/* ---- Motion access, per evaluation ------------------------------------- */

#define DROVEL_PARAM_POSITION 1
#define DROVEL_PARAM_ROTATION 5
#define DROVEL_PARAM_SCALING 6

/* Handed to the motion handler's evaluate entry for one evaluation of the
 * follower. The module reads `time` only, and calls getParam and setParam. */
typedef struct MotionAccess {
    ItemId item;     /* the follower; not read by the module */
    int32_t frame;   /* not read by the module */
    double time;     /* seconds */
    /* Fills all three components with the follower's own value at `time`. */
    void (*getParam)(int32_t code, double time, double vector[3]);
    /* Takes the vector as the follower's value for this evaluation. */
    void (*setParam)(int32_t code, const double vector[3]);
} MotionAccess;

/* ---- Scene streams ----------------------------------------------------- */

/* read(data, buffer, max): puts the block's next line, without line-end
 * characters, into buffer, NUL-terminated within max bytes (a host may fill
 * all of it without a NUL); delivers nothing or an empty line once the data is
 * exhausted. The module never examines the returned count. */
typedef struct LoadStream {
    int32_t mode; /* never read */
    void* data;
    int32_t (*read)(void* data, char* buffer, int32_t max);
} LoadStream;

/* write(data, text, length): one line; length counts the text and its NUL. */
typedef struct SaveStream {
    int32_t mode; /* never read */
    void* data;
    void (*write)(void* data, const char* text, int32_t length);
} SaveStream;

/* ---- The motion handler's callback table ------------------------------- */

/* Filled by the handler activation: entries 1 to 6 for interface version 1,
 * 1 to 7 for version 2. Entry 7 of a version-1 table is the host's and is
 * left alone. The entries' types are those below. */
typedef struct MotionHandlerTable {
    HostFunction entry[7];
} MotionHandlerTable;

/* 1, version 1 / 2: a new instance, or null when no memory is left. The
 * arguments are host values that the module does not read. */
typedef void* (*CreateInstanceV1Entry)(void* a);
typedef void* (*CreateInstanceEntry)(void* a, void* b);
/* 2: releases an instance; null is accepted. */
typedef void (*DestroyInstanceEntry)(void* instance);
/* 3, version 1 / 2: copies source onto destination; returns null (no error). */
typedef const char* (*CopyInstanceV1Entry)(void* source, void* destination);
typedef const char* (*CopyInstanceEntry)(void* source, void* destination, void* c);
/* 4, 5: reads / writes the settings block; return null (no error). */
typedef const char* (*LoadInstanceEntry)(void* instance, const LoadStream* stream);
typedef const char* (*SaveInstanceEntry)(void* instance, const SaveStream* stream);
/* 6: applies the modifier to the follower's motion at access->time. */
typedef void (*EvaluateMotionEntry)(void* instance, const MotionAccess* access);
/* 7, version 2 only: the description line, owned by the module and valid
 * until the next description request of any instance. */
typedef const char* (*DescribeInstanceEntry)(void* instance);

/* ---- Item information ("LW Item Info") ---------------------------------- */

#define DROVEL_ITEM_TYPE_OBJECT 0

typedef struct ItemInfoService {
    /* 1: first item of the type (0 objects), or 0. */
    ItemId (*firstItem)(int32_t type, ItemId parent);
    /* 2: the following item of the same type, or 0 after the last. */
    ItemId (*nextItem)(ItemId item);
    HostFunction entry3to8[6];
    /* 9: the item's current name, owned by the host; only read at once. */
    const char* (*itemName)(ItemId item);
    /* 10: fills all three components with the item's value at time. */
    void (*itemParam)(ItemId item, int32_t code, double time, double vector[3]);
} ItemInfoService;

/* ---- Messages ("Info Messages") ----------------------------------------- */

typedef struct MessageService {
    HostFunction entry1;
    /* 2: a two-line error box. */
    void (*showError)(const char* firstLine, const char* secondLine);
} MessageService;

/* ---- Panels ("LWPanelServices") ---------------------------------------- */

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
typedef struct PanelValue {
    int32_t type;      /* DROVEL_VALUE_INTEGER or DROVEL_VALUE_FLOAT */
    int32_t intValue;  /* for type 2 */
    double floatValue; /* for type 3 */
    uint8_t unused[24];
} PanelValue;

/* The control's creation words: word 0 the type code, words 1 to 5 by type.
 * Six 32-bit words on the host's 32-bit target, where word 1 may carry a
 * pointer; pointer-wide elsewhere so that the pointer still fits. */
typedef struct ControlDesc {
    uintptr_t word[6];
} ControlDesc;

/* A control made by addControl; the host's record, with the control itself
 * passed back first to its entries. */
typedef struct PanelControl PanelControl;
struct PanelControl {
    HostFunction entry1;
    /* 2: fills the field of value that its type names. */
    void (*getAttr)(PanelControl* control, int32_t code, PanelValue* value);
    /* 3: sets the attribute from value. */
    void (*setAttr)(PanelControl* control, int32_t code, PanelValue* value);
};

typedef struct PanelService PanelService;
struct PanelService {
    /* 1: a panel handle, or null when no panel can be made. */
    void* (*createPanel)(const char* title, PanelService* service);
    /* 2: the panel goes together with its controls. */
    void (*destroyPanel)(void* panel);
    /* 3: modal; returns once the animator has closed the panel: 0 when the
     * animator cancelled it, otherwise (1) when it was closed with OK. */
    int32_t (*openPanel)(void* panel, int32_t flags);
    HostFunction entry4to7[4];
    /* 8: value points to a bare 32-bit integer for the height (code 3). */
    void (*setPanelAttr)(void* panel, int32_t code, void* value);
    /* 9: a control, or null when it cannot be made. */
    PanelControl* (*addControl)(void* panel, const char* typeName,
                                ControlDesc* desc, const char* label);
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
DROVEL_STATIC_ASSERT(sizeof(ModuleDescriptor) == 24, "descriptor size");
DROVEL_STATIC_ASSERT(offsetof(ModuleDescriptor, servers) == 20, "descriptor servers");
DROVEL_STATIC_ASSERT(sizeof(ServerRecord) == 12, "server record size");
DROVEL_STATIC_ASSERT(sizeof(MotionAccess) == 24, "MotionAccess size");
DROVEL_STATIC_ASSERT(offsetof(MotionAccess, frame) == 4, "MotionAccess frame");
DROVEL_STATIC_ASSERT(offsetof(MotionAccess, time) == 8, "MotionAccess time");
DROVEL_STATIC_ASSERT(offsetof(MotionAccess, getParam) == 16, "MotionAccess getParam");
DROVEL_STATIC_ASSERT(offsetof(MotionAccess, setParam) == 20, "MotionAccess setParam");
DROVEL_STATIC_ASSERT(sizeof(LoadStream) == 12, "LoadStream size");
DROVEL_STATIC_ASSERT(offsetof(LoadStream, read) == 8, "LoadStream read");
DROVEL_STATIC_ASSERT(sizeof(SaveStream) == 12, "SaveStream size");
DROVEL_STATIC_ASSERT(offsetof(SaveStream, write) == 8, "SaveStream write");
DROVEL_STATIC_ASSERT(sizeof(MotionHandlerTable) == 28, "MotionHandlerTable size");
DROVEL_STATIC_ASSERT(offsetof(ItemInfoService, nextItem) == 4, "ItemInfo nextItem");
DROVEL_STATIC_ASSERT(offsetof(ItemInfoService, itemName) == 32, "ItemInfo itemName");
DROVEL_STATIC_ASSERT(offsetof(ItemInfoService, itemParam) == 36, "ItemInfo itemParam");
DROVEL_STATIC_ASSERT(offsetof(MessageService, showError) == 4, "Message showError");
DROVEL_STATIC_ASSERT(sizeof(PanelValue) == 40, "PanelValue size");
DROVEL_STATIC_ASSERT(offsetof(PanelValue, intValue) == 4, "PanelValue int");
DROVEL_STATIC_ASSERT(offsetof(PanelValue, floatValue) == 8, "PanelValue float");
DROVEL_STATIC_ASSERT(sizeof(ControlDesc) == 24, "ControlDesc size");
DROVEL_STATIC_ASSERT(offsetof(PanelControl, getAttr) == 4, "PanelControl getAttr");
DROVEL_STATIC_ASSERT(offsetof(PanelControl, setAttr) == 8, "PanelControl setAttr");
DROVEL_STATIC_ASSERT(offsetof(PanelService, destroyPanel) == 4, "PanelService destroyPanel");
DROVEL_STATIC_ASSERT(offsetof(PanelService, openPanel) == 8, "PanelService openPanel");
DROVEL_STATIC_ASSERT(offsetof(PanelService, setPanelAttr) == 28, "PanelService setPanelAttr");
DROVEL_STATIC_ASSERT(offsetof(PanelService, addControl) == 32, "PanelService addControl");
#endif

/* Pointer-width independent: ControlDesc word 1 must hold a pointer. */
DROVEL_STATIC_ASSERT(sizeof(uintptr_t) >= sizeof(void*), "ControlDesc word holds a pointer");
DROVEL_STATIC_ASSERT(sizeof(ItemId) == 4, "ItemId is 32-bit");

#endif /* DROVEL_MODULE_HOST_H */
