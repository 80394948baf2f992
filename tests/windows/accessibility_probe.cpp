// Reads the window titled "orvane" through UI Automation from a process of
// its own, as Narrator and NVDA do: "<control type> '<name>'", with
// " value '<value>'" where the element offers a value. UTF-8 on stdout; a
// failure is one line on stderr.
//
// Only the window itself: Wine 8 reaches no further. Its UiaNodeFromFocus
// and UiaNodeFromPoint are stubs, it registers no CUIAutomation object, and
// UiaFind into Qt's provider never returns, from another process as from
// orvane's own; window_accessibility.cpp reads the widgets inside.
#include <windows.h>
// after windows.h
#include <ole2.h>
#include <uiautomationclient.h>

#include <iostream>
#include <stdexcept>
#include <string>

namespace {

// UI Automation's client functions, as uiautomationcore.dll exports them;
// MinGW's headers and import libraries leave them out.
using Node = void*;  // HUIANODE
struct Uia {
    HMODULE library = LoadLibraryW(L"uiautomationcore.dll");
    template <typename Function>
    Function get(const char* name) const {
        FARPROC found = library != nullptr ? GetProcAddress(library, name) : nullptr;
        if (found == nullptr) throw std::runtime_error(std::string("no ") + name);
        return reinterpret_cast<Function>(reinterpret_cast<void*>(found));
    }
    HRESULT(WINAPI* node_from_handle)
    (HWND, Node*) = get<decltype(node_from_handle)>("UiaNodeFromHandle");
    HRESULT(WINAPI* property_value)
    (Node, PROPERTYID, VARIANT*) = get<decltype(property_value)>("UiaGetPropertyValue");
    BOOL(WINAPI* release)(Node) = get<decltype(release)>("UiaNodeRelease");
};

void check(HRESULT result, const char* what) {
    if (FAILED(result)) {
        throw std::runtime_error(std::string(what) + " failed: HRESULT " +
                                 std::to_string(static_cast<unsigned long>(result)));
    }
}

std::string utf8(const wchar_t* text) {
    if (text == nullptr || *text == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size) - 1);
    return out;
}

// MinGW's headers leave the control types out too; these are their documented ids.
std::string control_type_name(int type) {
    switch (type) {
        case 50000:
            return "Button";
        case 50003:
            return "ComboBox";
        case 50007:
            return "ListItem";
        case 50008:
            return "List";
        case 50032:
            return "Window";
        case 50033:
            return "Pane";
        default:
            return "ControlType" + std::to_string(type);
    }
}

// A property as a variant, cleared when it goes.
struct Property {
    VARIANT value;
    Property(const Uia& uia, Node node, PROPERTYID id, const char* what) {
        VariantInit(&value);
        check(uia.property_value(node, id, &value), what);
    }
    Property(const Property&) = delete;
    Property& operator=(const Property&) = delete;
    ~Property() { VariantClear(&value); }
};

std::string describe(const Uia& uia, Node node) {
    const Property type(uia, node, UIA_ControlTypePropertyId, "reading the control type");
    const Property name(uia, node, UIA_NamePropertyId, "reading the name");
    std::string line = control_type_name(type.value.vt == VT_I4 ? type.value.lVal : 0) + " '" +
                       (name.value.vt == VT_BSTR ? utf8(name.value.bstrVal) : "") + "'";
    // Wine 8 answers no Is...PatternAvailable property; the value itself
    // is asked for, and an element without one has none.
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(uia.property_value(node, UIA_ValueValuePropertyId, &value)) &&
        value.vt == VT_BSTR) {
        line += " value '" + utf8(value.bstrVal) + "'";
    }
    VariantClear(&value);
    return line;
}

}  // namespace

int main() {
    try {
        HWND window = FindWindowW(nullptr, L"orvane");
        if (window == nullptr) throw std::runtime_error("no window titled orvane");
        check(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx");
        const Uia uia;
        Node top = nullptr;
        check(uia.node_from_handle(window, &top), "UiaNodeFromHandle");
        std::cout << describe(uia, top) << '\n';
        uia.release(top);
        std::cout.flush();
    } catch (const std::exception& failure) {
        std::cerr << "accessibility_probe: " << failure.what() << std::endl;
        return 1;
    }
    return 0;
}
