/* What a Windows screen reader is given of the notice: reads its window's
 * UI Automation tree, as a client of uiautomationcore.dll, and prints one
 * line an element, depth first:
 *     <depth> <control type> <focused: 0 or 1> <name, its line feeds as \n>
 * It waits up to 60 s for a top-level window titled "MainWindow" and for its
 * tree to hold a button. Exits with 0 when it printed the tree, 1 when there
 * was none, 2 when a call failed.
 *
 * MinGW-w64 declares no UI Automation client function and has no import
 * library for uiautomationcore.dll: the declarations below are from
 * Microsoft's documentation (UIAutomationCoreApi.h, UIAutomationClient.h),
 * and the functions are found at run time. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

typedef void *HUIANODE;
typedef int PROPERTYID;
typedef int PATTERNID;

enum NavigateDirection { NavigateDirection_NextSibling = 1, NavigateDirection_FirstChild = 3 };
enum ConditionType { ConditionType_True = 0 };
enum TreeScope { TreeScope_Element = 1 };
enum AutomationElementMode { AutomationElementMode_Full = 1 };

struct UiaCondition
{
    enum ConditionType ConditionType;
};

struct UiaCacheRequest
{
    struct UiaCondition *pViewCondition;
    enum TreeScope Scope;
    PROPERTYID *pProperties;
    int cProperties;
    PATTERNID *pPatterns;
    int cPatterns;
    enum AutomationElementMode automationElementMode;
};

/* Automation element property and control type identifiers. */
enum {
    UIA_ControlTypePropertyId = 30003,
    UIA_NamePropertyId = 30005,
    UIA_HasKeyboardFocusPropertyId = 30008,
    UIA_ButtonControlTypeId = 50000,
};

typedef HRESULT(WINAPI *NodeFromHandle)(HWND, HUIANODE *);
typedef HRESULT(WINAPI *GetPropertyValue)(HUIANODE, PROPERTYID, VARIANT *);
typedef HRESULT(WINAPI *Navigate)(HUIANODE, enum NavigateDirection, struct UiaCondition *, struct UiaCacheRequest *,
                                  SAFEARRAY **, BSTR *);
typedef HRESULT(WINAPI *NodeFromVariant)(VARIANT *, HUIANODE *);
typedef BOOL(WINAPI *NodeRelease)(HUIANODE);

static NodeFromHandle uiaNodeFromHandle;
static GetPropertyValue uiaGetPropertyValue;
static Navigate uiaNavigate;
static NodeFromVariant uiaHUiaNodeFromVariant;
static NodeRelease uiaNodeRelease;

static void fail(const char *what, HRESULT result)
{
    fprintf(stderr, "uiaclient: %s failed: 0x%08lx\n", what, (unsigned long)result);
    exit(2);
}

/* The node next to this one in the given direction, or NULL at the end. */
static HUIANODE step(HUIANODE node, enum NavigateDirection direction)
{
    struct UiaCondition all = {ConditionType_True};
    struct UiaCacheRequest request = {&all, TreeScope_Element, NULL, 0, NULL, 0, AutomationElementMode_Full};
    SAFEARRAY *data = NULL;
    BSTR structure = NULL;
    HRESULT result = uiaNavigate(node, direction, &all, &request, &data, &structure);
    if (FAILED(result))
        fail("UiaNavigate", result);
    SysFreeString(structure);
    if (!data)
        return NULL;
    /* The first element of the first row is the node; empty past the last. */
    LONG index[2] = {0, 0};
    VARIANT value;
    VariantInit(&value);
    HUIANODE next = NULL;
    if (SUCCEEDED(SafeArrayGetElement(data, index, &value)) && V_VT(&value) != VT_EMPTY)
        result = uiaHUiaNodeFromVariant(&value, &next);
    VariantClear(&value);
    SafeArrayDestroy(data);
    if (FAILED(result))
        fail("UiaHUiaNodeFromVariant", result);
    return next;
}

static int property(HUIANODE node, PROPERTYID id, VARTYPE type, VARIANT *value)
{
    VariantInit(value);
    HRESULT result = uiaGetPropertyValue(node, id, value);
    if (FAILED(result))
        fail("UiaGetPropertyValue", result);
    return V_VT(value) == type;
}

/* Prints the node and what is below it; returns how many buttons it holds. */
static int print(HUIANODE node, int depth, int show)
{
    VARIANT type;
    VARIANT focused;
    VARIANT name;
    const long control = property(node, UIA_ControlTypePropertyId, VT_I4, &type) ? V_I4(&type) : 0;
    const int hasFocus = property(node, UIA_HasKeyboardFocusPropertyId, VT_BOOL, &focused) && V_BOOL(&focused);
    if (show) {
        printf("%d %ld %d ", depth, control, hasFocus);
        if (property(node, UIA_NamePropertyId, VT_BSTR, &name)) {
            for (const WCHAR *c = V_BSTR(&name); *c; ++c) {
                char bytes[8];
                const int size = WideCharToMultiByte(CP_UTF8, 0, c, 1, bytes, sizeof bytes, NULL, NULL);
                if (*c == L'\n')
                    fputs("\\n", stdout);
                else if (*c == L'\\')
                    fputs("\\\\", stdout);
                else
                    fwrite(bytes, 1, size, stdout);
            }
        }
        VariantClear(&name);
        putchar('\n');
    }
    VariantClear(&type);
    VariantClear(&focused);
    int buttons = control == UIA_ButtonControlTypeId;
    for (HUIANODE child = step(node, NavigateDirection_FirstChild); child;) {
        buttons += print(child, depth + 1, show);
        HUIANODE next = step(child, NavigateDirection_NextSibling);
        uiaNodeRelease(child);
        child = next;
    }
    return buttons;
}

int main(void)
{
    HMODULE core = LoadLibraryW(L"uiautomationcore.dll");
    if (!core) {
        fprintf(stderr, "uiaclient: no uiautomationcore.dll\n");
        return 2;
    }
    uiaNodeFromHandle = (NodeFromHandle)(void (*)(void))GetProcAddress(core, "UiaNodeFromHandle");
    uiaGetPropertyValue = (GetPropertyValue)(void (*)(void))GetProcAddress(core, "UiaGetPropertyValue");
    uiaNavigate = (Navigate)(void (*)(void))GetProcAddress(core, "UiaNavigate");
    uiaHUiaNodeFromVariant = (NodeFromVariant)(void (*)(void))GetProcAddress(core, "UiaHUiaNodeFromVariant");
    uiaNodeRelease = (NodeRelease)(void (*)(void))GetProcAddress(core, "UiaNodeRelease");
    if (!uiaNodeFromHandle || !uiaGetPropertyValue || !uiaNavigate || !uiaHUiaNodeFromVariant || !uiaNodeRelease) {
        fprintf(stderr, "uiaclient: uiautomationcore.dll lacks a client function\n");
        return 2;
    }
    CoInitializeEx(NULL, COINIT_MULTITHREADED);

    /* Qt builds its tree when a client first asks: until then, and while the
     * window is not there yet, look again. */
    for (int tries = 0; tries < 600; ++tries, Sleep(100)) {
        HWND window = FindWindowW(NULL, L"MainWindow");
        HUIANODE root = NULL;
        if (!window || FAILED(uiaNodeFromHandle(window, &root)) || !root)
            continue;
        const int buttons = print(root, 0, 0);
        if (buttons > 0)
            print(root, 0, 1);
        uiaNodeRelease(root);
        if (buttons > 0) {
            fflush(stdout);
            return 0;
        }
    }
    fprintf(stderr, "uiaclient: no window titled MainWindow with a button in 60 s\n");
    return 1;
}
