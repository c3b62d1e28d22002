// The stand-in Word's object model (see WordObjects.h). It knows the few
// members the engine calls, with Word's parameter names in Word's order,
// checks the argument layout as Word's IDispatch would, writes every call to
// a log file, writes small output files and misbehaves where it is told to.
//
// Test settings, read from the process environment (a local server started
// by COM under wine inherits the client's):
//   WORDSTANDIN_LOG      the log file (UTF-8, one call per line, appended)
//   WORDSTANDIN_FAIL     rules "Member|target|how" separated by ";": a call
//                        of Member whose document (the path it was opened
//                        with; for Open the FileName) contains target (empty:
//                        any) misbehaves, after it is logged. how:
//                          exception  Word's way of failing: DISP_E_EXCEPTION
//                                     with a source and description
//                          <hex>      that HRESULT, returned as it is
//                          hang       the call never returns
//                          dialog     the call shows a "dialog" nobody
//                                     answers: it waits, pumping messages,
//                                     while incoming calls are refused as
//                                     busy
//                          crash      the process ends at once, mid-call
//                          exit       the process exits cleanly, mid-call
//                          slow<ms>   the call takes that long, then works
//                        hang, dialog, crash and exit are for the local
//                        server: in process they would take the test along.
//   WORDSTANDIN_BUSY_MS  the local server refuses calls as busy for that
//                        long after it started, as Word does while it loads
//
// A document whose file starts with "PASSWORD <word>" is protected: Open
// with PasswordDocument:=<word> opens it, another password fails with Word's
// message, and no password at all shows Word's password "dialog".
//
// The rest of the file (UTF-8) is the document's text. In it "[+...+]" is a
// tracked insertion and "[-...-]" a tracked deletion (a move is both), which
// AcceptAllRevisions resolves; each "{TOC}", "{TOF}" and "{INDEX}" is a table
// of contents, a table of figures and an index. SaveAs and
// ExportAsFixedFormat write a line that tells the call, then the text as it
// stands: revision marks and all, unless they were accepted.

#include "WordObjects.h"

#include <oleauto.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace {

// An imitation of Word's automation objects that records what a client asks of it. A client gets
// an application object from the factory, resolves names through GetIDsOfNames and calls Invoke,
// which checks the argument layout and hands a Call with its arguments in parameter order to the
// object's own invoke. That logs the call, looks for a scripted failure and then acts on the
// WordState that the application, Documents and document objects share. The globals hold what
// concerns the whole process: the number of live objects, the callback for the last release, and
// what isBusy needs to answer.
LONG g_objects = 0;
void (*g_onLastRelease)() = nullptr;
// Set once by showDialog and never cleared, because the dialog has no way to end; isBusy answers
// true from then on.
bool g_dialogShown = false;
// Taken when the module's globals are initialised, so the busy period counts from loading and not
// from the first call.
const DWORD g_startTick = GetTickCount();

// Reads the variable anew at each use, so a change within the same process takes effect on the
// next call. A value of more than 4095 characters does not fit the buffer and reads as if it were
// not set.
std::wstring environment(const wchar_t *name)
{
    wchar_t buffer[4096];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
    return n > 0 && n < 4096 ? std::wstring(buffer, n) : std::wstring();
}

// Opens and closes the file for each write, so that a log line is already handed to the system
// when the next step ends the process or never returns. An empty file name, as when no log is set,
// writes nothing, and a file that cannot be opened is passed over without a report.
void writeUtf8(const std::wstring &file, const std::wstring &text, bool append)
{
    if (file.empty())
        return;
    // FILE_APPEND_DATA without general write access makes the write land at the end of the file;
    // the other mode empties an existing file first.
    const HANDLE h = CreateFileW(file.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), size, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

using WordObjects::log;

// Renders a value as the log and the output files show it. A type without a case of its own
// appears by its number, so an argument that was left out (VT_EMPTY) reads "<vt 0>".
std::wstring valueText(const VARIANT &v)
{
    switch (v.vt) {
    case VT_BSTR: return L"\"" + std::wstring(v.bstrVal ? v.bstrVal : L"") + L"\"";
    case VT_I4: return std::to_wstring(v.lVal);
    case VT_I2: return std::to_wstring(v.iVal);
    case VT_BOOL: return v.boolVal ? L"True" : L"False";
    default: return L"<vt " + std::to_wstring(v.vt) + L">";
    }
}

// Fails the way an automation server reports an error of its own: details in EXCEPINFO,
// DISP_E_EXCEPTION as the result. The caller takes over the two strings and frees them. Without an
// EXCEPINFO the result is the same, only without details.
HRESULT fail(EXCEPINFO *exception, const std::wstring &description)
{
    if (exception) {
        // Also clears the deferred fill-in pointer, which a caller would otherwise take for a
        // function to call, and wCode, which must be zero when scode carries the error.
        ZeroMemory(exception, sizeof *exception);
        exception->bstrSource = SysAllocString(L"Microsoft Word");
        exception->bstrDescription = SysAllocString(description.c_str());
        exception->scode = E_FAIL;
    }
    return DISP_E_EXCEPTION;
}

const std::wstring PasswordMark = L"PASSWORD ";

std::wstring readUtf8(const std::wstring &path)
{
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::wstring();
    std::string bytes;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0)
        bytes.append(buffer, n);
    CloseHandle(h);
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring text(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), text.data(), size);
    return text;
}

// The password a document is protected with, or nothing.
std::wstring documentPassword(const std::wstring &content)
{
    if (content.compare(0, PasswordMark.size(), PasswordMark) != 0)
        return std::wstring();
    return content.substr(PasswordMark.size(), content.find_first_of(L"\r\n") - PasswordMark.size());
}

// A document's text: its file after the password line.
std::wstring documentText(const std::wstring &content)
{
    if (documentPassword(content).empty())
        return content;
    const size_t end = content.find(L'\n');
    return end == std::wstring::npos ? std::wstring() : content.substr(end + 1);
}

// The text with every tracked change accepted: insertions kept, deletions
// gone, no marks left.
std::wstring acceptedText(const std::wstring &text)
{
    std::wstring accepted;
    size_t at = 0;
    while (at < text.size()) {
        const size_t insertion = text.find(L"[+", at);
        const size_t deletion = text.find(L"[-", at);
        const size_t mark = std::min(insertion, deletion);
        if (mark == std::wstring::npos) {
            accepted += text.substr(at);
            break;
        }
        accepted += text.substr(at, mark - at);
        const bool inserted = mark == insertion;
        const size_t end = text.find(inserted ? L"+]" : L"-]", mark + 2);
        if (end == std::wstring::npos) {
            accepted += text.substr(mark);
            break;
        }
        if (inserted)
            accepted += text.substr(mark + 2, end - mark - 2);
        at = end + 2;
    }
    return accepted;
}

long occurrences(const std::wstring &text, const std::wstring &what)
{
    long count = 0;
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// A "dialog" nobody answers: Word's modal loop, which goes on serving its
// window messages and refuses incoming calls as busy.
[[noreturn]] void showDialog()
{
    // Set before the loop starts, so that a call dispatched by the very first message already
    // finds isBusy true.
    g_dialogShown = true;
    log(L"<dialog shown>");
    MSG message;
    for (;;) {
        // GetMessageW gives 0 for WM_QUIT and -1 for an error. Neither may end the dialog, so the
        // loop goes on after a short sleep, which keeps it from spinning.
        if (GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
        else
            Sleep(100);
    }
}

// The misbehaviours of a local server, in the middle of a call.
void misbehave(const std::wstring &how)
{
    // Handled before the log line below because showDialog writes its own line and does not
    // return.
    if (how == L"dialog")
        showDialog();
    // Logged first, as none of the remaining ways comes back to write anything afterwards.
    log(L"<" + how + L">");
    if (how == L"hang")
        Sleep(INFINITE);
    // TerminateProcess ends the process without telling its DLLs, while the ExitProcess below,
    // reached for "exit", lets them run their detach code.
    if (how == L"crash")
        TerminateProcess(GetCurrentProcess(), 0xC0000005u);
    ExitProcess(0);
}

// The failure a rule asks for on this call, or S_OK.
HRESULT scriptedFailure(const std::wstring &member, const std::wstring &target, EXCEPINFO *exception)
{
    // The rules are tried from left to right and the first one that matches decides; later rules
    // for the same call are not looked at.
    const std::wstring rules = environment(L"WORDSTANDIN_FAIL");
    size_t start = 0;
    while (start < rules.size()) {
        size_t end = rules.find(L';', start);
        if (end == std::wstring::npos)
            end = rules.size();
        const std::wstring rule = rules.substr(start, end - start);
        // Advanced before any continue below, so a skipped rule cannot hold up the loop. After the
        // last rule start is one past the size, which ends it.
        start = end + 1;
        const size_t bar1 = rule.find(L'|');
        const size_t bar2 = bar1 == std::wstring::npos ? bar1 : rule.find(L'|', bar1 + 1);
        // A rule with fewer than two bars is ignored.
        if (bar2 == std::wstring::npos)
            continue;
        const std::wstring ruleMember = rule.substr(0, bar1);
        // In "SaveAs|a.doc|slow50" the bars are at 6 and 12, so the target starts at 7 and has 12
        // - 6 - 1 = 5 characters: "a.doc".
        const std::wstring ruleTarget = rule.substr(bar1 + 1, bar2 - bar1 - 1);
        const std::wstring how = rule.substr(bar2 + 1);
        // The member must match exactly, letter case included; it is compared with the name in the
        // member table, however the client spelled it. An empty target is found in any string,
        // which is what makes it match every document.
        if (ruleMember != member || target.find(ruleTarget) == std::wstring::npos)
            continue;
        if (how == L"exception")
            return fail(exception, L"stand-in failure: " + member);
        if (how.compare(0, 4, L"slow") == 0) {
            // S_OK sends the caller on to do the real work, so the call is only delayed.
            Sleep(std::wcstoul(how.c_str() + 4, nullptr, 10));
            return S_OK;
        }
        if (how == L"hang" || how == L"dialog" || how == L"crash" || how == L"exit")
            misbehave(how);
        // Parsed as unsigned because failure codes have the top bit set: 80010001 would not fit a
        // signed long. Text that is not a hex number gives 0, which is S_OK, and the call then
        // works as usual.
        return HRESULT(std::wcstoul(how.c_str(), nullptr, 16));
    }
    return S_OK;
}

// One row of an object's member table. A parameter's position in the list is also its DISPID, so
// the order must stay as it is: the invoke methods read arguments by these positions. Ids need to
// be unique only within one object.
struct Member
{
    const wchar_t *name;
    DISPID id;
    bool property;
    std::vector<const wchar_t *> parameters;
    // A property that can also be set.
    bool writable = false;
};

// One call on its way from Invoke to an object's own invoke. The VARIANTs are plain copies of the
// caller's, so strings and objects in them still belong to the caller: they must not be cleared
// here, nor kept after the call.
struct Call
{
    const Member *member;
    // Indexed by parameter; VT_EMPTY where the caller passed nothing. A
    // property being set has its value here.
    std::vector<VARIANT> arguments;
    // The line for the log, complete before invoke runs, so that a call which then fails or never
    // returns can still be recorded.
    std::wstring text;
    bool put = false;
};

class Application;

// IDispatch over a table of members, as Word's late-bound interface: names
// are matched without regard to letter case, argument names map to the
// member's parameters, and the argument layout is checked.
class Object : public IDispatch
{
public:
    explicit Object(std::vector<Member> members)
        : m_members(std::move(members))
    {
        // Counts the object among the live ones; the destructor takes it off again.
        InterlockedIncrement(&g_objects);
    }
    virtual ~Object()
    {
        // Runs the callback each time the count falls back to zero, which can happen more than
        // once if objects are created again later. By then the derived part of the object is gone.
        if (InterlockedDecrement(&g_objects) == 0 && g_onLastRelease)
            g_onLastRelease();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        // Only the late-bound interface is offered, so a client asking for a typed Word interface
        // gets E_NOINTERFACE.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *object = static_cast<IDispatch *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&m_references)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local variable because the object no longer exists when it is
        // returned.
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0) {
            // Called before the delete, while the virtual call still reaches the derived class;
            // from the base destructor it would find only the empty version here.
            released();
            delete this;
        }
        return ULONG(left);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *count) override
    {
        *count = 0;
        // A count of zero agrees with GetTypeInfo's E_NOTIMPL: clients have to find members by
        // name.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }

    // names[0] is the member and the rest are names of its arguments. For Open with ReadOnly and
    // PasswordDocument the ids are 10, 2 and 4. Every id is filled in even when a name is unknown,
    // with DISPID_UNKNOWN in that place, and one unknown name is enough for DISP_E_UNKNOWNNAME.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) override
    {
        HRESULT result = S_OK;
        const Member *member = nullptr;
        for (const Member &m : m_members) {
            if (_wcsicmp(m.name, names[0]) == 0)
                member = &m;
        }
        ids[0] = member ? member->id : DISPID_UNKNOWN;
        if (!member)
            result = DISP_E_UNKNOWNNAME;
        for (UINT i = 1; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            if (member) {
                for (size_t p = 0; p < member->parameters.size(); ++p) {
                    if (_wcsicmp(member->parameters[p], names[i]) == 0)
                        ids[i] = DISPID(p);
                }
            }
            if (ids[i] == DISPID_UNKNOWN)
                result = DISP_E_UNKNOWNNAME;
        }
        return result;
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params, VARIANT *result,
                                     EXCEPINFO *exception, UINT *argError) override
    {
        const Member *member = nullptr;
        for (const Member &m : m_members) {
            if (m.id == id)
                member = &m;
        }
        if (!member)
            return DISP_E_MEMBERNOTFOUND;
        // Comes before the general check because a put names its single value DISPID_PROPERTYPUT,
        // which is no position in the parameter list and would be refused further down.
        if (member->writable && (flags & DISPATCH_PROPERTYPUT)) {
            // A property set: the value, named DISPID_PROPERTYPUT.
            if (!params || params->cArgs != 1 || params->cNamedArgs != 1
                || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
                return DISP_E_BADPARAMCOUNT;
            Call call{member, {params->rgvarg[0]}, label() + L"." + member->name + L" = " + valueText(params->rgvarg[0]),
                      true};
            return invoke(call, result, exception);
        }
        // Tests single bits, since a client may pass the method and property-get flags together.
        if (!(flags & (member->property ? DISPATCH_PROPERTYGET : DISPATCH_METHOD)))
            return DISP_E_MEMBERNOTFOUND;

        const UINT named = params ? params->cNamedArgs : 0;
        const UINT total = params ? params->cArgs : 0;
        // Checked before the subtraction below, which is unsigned and would wrap if there were
        // more named arguments than arguments in total.
        if (named > total || total > member->parameters.size())
            return DISP_E_BADPARAMCOUNT;
        Call call{member, std::vector<VARIANT>(member->parameters.size()), std::wstring(), false};
        for (VARIANT &v : call.arguments)
            VariantInit(&v);
        std::wstring arguments;
        const auto add = [&](const std::wstring &text) {
            arguments += (arguments.empty() ? L"" : L", ") + text;
        };
        // Positional arguments sit after the named ones, the last first.
        const UINT positional = total - named;
        // For Open("x", False, ReadOnly:=True) rgvarg holds True, False, "x", with total 3 and
        // named 1. So p = 0 takes rgvarg[2], "x", and p = 1 takes rgvarg[1], False.
        for (UINT p = 0; p < positional; ++p) {
            const VARIANT &v = params->rgvarg[total - 1 - p];
            call.arguments[p] = v;
            add(valueText(v));
        }
        // Named arguments fill the front of rgvarg in the order of rgdispidNamedArgs, so n indexes
        // both arrays and also serves as the error position. The log keeps that order, not the
        // order of the parameters.
        for (UINT n = 0; n < named; ++n) {
            const DISPID parameter = params->rgdispidNamedArgs[n];
            if (parameter < 0 || UINT(parameter) >= member->parameters.size()) {
                if (argError)
                    *argError = n;
                return DISP_E_PARAMNOTFOUND;
            }
            // A parameter may be given once: neither by position and by name, nor twice by name.
            if (UINT(parameter) < positional || call.arguments[size_t(parameter)].vt != VT_EMPTY)
                return fail(exception, L"Duplicate argument " + std::wstring(member->parameters[size_t(parameter)]));
            call.arguments[size_t(parameter)] = params->rgvarg[n];
            // Like Word, the stand-in never writes a password down.
            const std::wstring name = member->parameters[size_t(parameter)];
            add(name + L"=" + (name.find(L"Password") == std::wstring::npos ? valueText(params->rgvarg[n]) : L"***"));
        }
        // A property is logged bare, as "Application.Documents", and a method with parentheses
        // even when it has no arguments, as "Application.Quit()". Tests compare these lines
        // literally.
        call.text = label() + L"." + member->name + (member->property ? L"" : L"(" + arguments + L")");
        return invoke(call, result, exception);
    }

protected:
    virtual std::wstring label() const = 0;
    virtual HRESULT invoke(const Call &call, VARIANT *result, EXCEPINFO *exception) = 0;
    virtual void released() {}

    // Takes over the reference the new object was created with: it passes to the caller in result,
    // or is given up at once when the caller wants no result. No AddRef is needed, and the object
    // must not be used afterwards.
    static HRESULT returnObject(VARIANT *result, IDispatch *object)
    {
        if (result) {
            VariantInit(result);
            result->vt = VT_DISPATCH;
            result->pdispVal = object;
        } else {
            object->Release();
        }
        return S_OK;
    }
    // Refuses a null string as well, so code that has passed this check can read bstrVal directly.
    static bool isText(const VARIANT &v) { return v.vt == VT_BSTR && v.bstrVal; }
    static bool isNumber(const VARIANT &v) { return v.vt == VT_I4 || v.vt == VT_I2; }
    // Takes numbers as well as VT_BOOL, because automation clients may pass either for a flag.
    static bool isFlag(const VARIANT &v) { return v.vt == VT_BOOL || isNumber(v); }
    static bool isEmpty(const VARIANT &v) { return v.vt == VT_EMPTY; }

private:
    std::vector<Member> m_members;
    // Starts at 1: whoever creates the object holds the first reference and has to release it or
    // pass it on.
    LONG m_references = 1;
};

struct WordState
{
    // Opened documents, by the path they were opened with; the last one
    // still open is the active document.
    struct Document
    {
        std::wstring path;
        // As the file holds it, then as the calls change it.
        std::wstring text;
        bool open = true;
        bool trackRevisions = false;
    };
    std::vector<std::shared_ptr<Document>> documents;
    bool quit = false;

    // Searches from the back: after opening A and then B, B is active, and once B is closed it is
    // A again. Null when nothing is open.
    std::shared_ptr<Document> active() const
    {
        for (auto it = documents.rbegin(); it != documents.rend(); ++it) {
            if ((*it)->open)
                return *it;
        }
        return nullptr;
    }
};

// An object that belongs to one document: gone with it, or with Word, as
// Word's are; its calls fail by the rules for that document.
class DocumentPartObject : public Object
{
public:
    DocumentPartObject(std::vector<Member> members, std::shared_ptr<WordState> word,
                       std::shared_ptr<WordState::Document> document)
        : Object(std::move(members))
        , m_word(std::move(word))
        , m_document(std::move(document))
    {
    }

protected:
    // Logs the call and tells how it fails, S_OK when it may go on.
    HRESULT admit(const Call &call, EXCEPINFO *exception) const
    {
        log(call.text);
        if (!m_document->open || m_word->quit)
            return fail(exception, L"The object has been deleted.");
        return scriptedFailure(call.member->name, m_document->path, exception);
    }

    std::shared_ptr<WordState> m_word;
    std::shared_ptr<WordState::Document> m_document;
};

// What Update refreshes: a document's Fields, or one table of contents,
// table of figures or index.
class UpdatableObject : public DocumentPartObject
{
public:
    UpdatableObject(std::wstring label, bool returnsFirstError, std::shared_ptr<WordState> word,
                    std::shared_ptr<WordState::Document> document)
        : DocumentPartObject({{L"Update", 1, false, {}}}, std::move(word), std::move(document))
        , m_label(std::move(label))
        , m_returnsFirstError(returnsFirstError)
    {
    }

protected:
    std::wstring label() const override { return m_label; }

    HRESULT invoke(const Call &call, VARIANT *result, EXCEPINFO *exception) override
    {
        const HRESULT admitted = admit(call, exception);
        if (admitted != S_OK)
            return admitted;
        // Fields.Update gives the index of the first field in error, 0 for
        // none; the tables' Update gives nothing.
        if (result) {
            VariantInit(result);
            if (m_returnsFirstError) {
                result->vt = VT_I4;
                result->lVal = 0;
            }
        }
        return S_OK;
    }

private:
    std::wstring m_label;
    bool m_returnsFirstError;
};

// TablesOfContents, TablesOfFigures or Indexes: one item for each of the
// document's marks of that kind.
class TablesObject : public DocumentPartObject
{
public:
    TablesObject(std::wstring name, std::wstring itemName, std::wstring mark, std::shared_ptr<WordState> word,
                 std::shared_ptr<WordState::Document> document)
        : DocumentPartObject({{L"Item", DISPID_VALUE, false, {L"Index"}}, {L"Count", 1, true, {}}}, std::move(word),
                             std::move(document))
        , m_name(std::move(name))
        , m_itemName(std::move(itemName))
        , m_mark(std::move(mark))
    {
    }

protected:
    std::wstring label() const override { return m_name + L"[" + m_document->path + L"]"; }

    HRESULT invoke(const Call &call, VARIANT *result, EXCEPINFO *exception) override
    {
        const HRESULT admitted = admit(call, exception);
        if (admitted != S_OK)
            return admitted;
        const long count = occurrences(m_document->text, m_mark);
        if (call.member->property) {
            if (result) {
                VariantInit(result);
                result->vt = VT_I4;
                result->lVal = count;
            }
            return S_OK;
        }
        const VARIANT &index = call.arguments[0];
        if (!isNumber(index))
            return DISP_E_TYPEMISMATCH;
        const long i = index.vt == VT_I4 ? index.lVal : index.iVal;
        if (i < 1 || i > count)
            return fail(exception, L"The requested member of the collection does not exist.");
        return returnObject(result, new UpdatableObject(m_itemName + L"[" + m_document->path + L", "
                                                             + std::to_wstring(i) + L"]",
                                                         false, m_word, m_document));
    }

private:
    std::wstring m_name;
    std::wstring m_itemName;
    std::wstring m_mark;
};

class DocumentObject : public DocumentPartObject
{
public:
    DocumentObject(std::shared_ptr<WordState> word, std::shared_ptr<WordState::Document> document)
        : DocumentPartObject(
              {{L"SaveAs", 20, false,
                {L"FileName", L"FileFormat", L"LockComments", L"Password", L"AddToRecentFiles", L"WritePassword",
                 L"ReadOnlyRecommended", L"EmbedTrueTypeFonts", L"SaveNativePictureFormat", L"SaveFormsData",
                 L"SaveAsAOCELetter", L"Encoding", L"InsertLineBreaks", L"AllowSubstitutions", L"LineEnding",
                 L"AddBiDiMarks"}},
               {L"Close", 21, false, {L"SaveChanges", L"OriginalFormat", L"RouteDocument"}},
               {L"ExportAsFixedFormat", 22, false,
                {L"OutputFileName", L"ExportFormat", L"OpenAfterExport", L"OptimizeFor", L"Range", L"From", L"To",
                 L"Item", L"IncludeDocProps", L"KeepIRM", L"CreateBookmarks", L"DocStructureTags",
                 L"BitmapMissingFonts", L"UseISO19005_1", L"FixedFormatExtClassPtr"}},
               {L"TrackRevisions", 23, true, {}, true},
               {L"AcceptAllRevisions", 24, false, {}},
               {L"Fields", 25, true, {}},
               {L"TablesOfContents", 26, true, {}},
               {L"TablesOfFigures", 27, true, {}},
               {L"Indexes", 28, true, {}}},
              std::move(word), std::move(document))
    {
    }

protected:
    std::wstring label() const override { return L"Document[" + m_document->path + L"]"; }

    HRESULT invoke(const Call &call, VARIANT *result, EXCEPINFO *exception) override
    {
        const HRESULT admitted = admit(call, exception);
        if (admitted != S_OK)
            return admitted;
        const std::wstring member = call.member->name;
        const std::vector<VARIANT> &a = call.arguments;
        if (member == L"SaveAs") {
            if (!isText(a[0]) || !isNumber(a[1]) || !(isEmpty(a[11]) || isNumber(a[11])))
                return DISP_E_TYPEMISMATCH;
            writeUtf8(a[0].bstrVal,
                      L"SaveAs FileFormat=" + valueText(a[1]) + L" Encoding=" + valueText(a[11]) + L" from "
                          + m_document->path + L"\n" + m_document->text,
                      false);
            return S_OK;
        }
        if (member == L"ExportAsFixedFormat") {
            if (!isText(a[0]) || !isNumber(a[1]) || !(isEmpty(a[3]) || isNumber(a[3]))
                || !(isEmpty(a[7]) || isNumber(a[7])) || !(isEmpty(a[10]) || isNumber(a[10]))
                || !(isEmpty(a[11]) || isFlag(a[11])) || !(isEmpty(a[13]) || isFlag(a[13])))
                return DISP_E_TYPEMISMATCH;
            writeUtf8(a[0].bstrVal, L"%PDF-1.7 stand-in from " + m_document->path + L"\n" + m_document->text, false);
            return S_OK;
        }
        if (member == L"TrackRevisions") {
            if (call.put) {
                if (a[0].vt != VT_BOOL)
                    return DISP_E_TYPEMISMATCH;
                m_document->trackRevisions = a[0].boolVal != VARIANT_FALSE;
            } else if (result) {
                VariantInit(result);
                result->vt = VT_BOOL;
                result->boolVal = m_document->trackRevisions ? VARIANT_TRUE : VARIANT_FALSE;
            }
            return S_OK;
        }
        if (member == L"AcceptAllRevisions") {
            m_document->text = acceptedText(m_document->text);
            return S_OK;
        }
        if (member == L"Fields")
            return returnObject(result, new UpdatableObject(L"Fields[" + m_document->path + L"]", true, m_word,
                                                            m_document));
        if (member == L"TablesOfContents")
            return returnObject(result, new TablesObject(member, L"TableOfContents", L"{TOC}", m_word, m_document));
        if (member == L"TablesOfFigures")
            return returnObject(result, new TablesObject(member, L"TableOfFigures", L"{TOF}", m_word, m_document));
        if (member == L"Indexes")
            return returnObject(result, new TablesObject(member, L"Index", L"{INDEX}", m_word, m_document));
        // Close
        if (!(isEmpty(a[0]) || isNumber(a[0])))
            return DISP_E_TYPEMISMATCH;
        m_document->open = false;
        return S_OK;
    }
};

class DocumentsObject : public Object
{
public:
    explicit DocumentsObject(std::shared_ptr<WordState> word)
        : Object({{L"Open", 10, false,
                   {L"FileName", L"ConfirmConversions", L"ReadOnly", L"AddToRecentFiles", L"PasswordDocument",
                    L"PasswordTemplate", L"Revert", L"WritePasswordDocument", L"WritePasswordTemplate", L"Format",
                    L"Encoding", L"Visible", L"OpenAndRepair", L"DocumentDirection", L"NoEncodingDialog",
                    L"XMLTransform"}}})
        , m_word(std::move(word))
    {
    }

protected:
    std::wstring label() const override { return L"Documents"; }

    HRESULT invoke(const Call &call, VARIANT *result, EXCEPINFO *exception) override
    {
        log(call.text);
        const std::vector<VARIANT> &a = call.arguments;
        if (!isText(a[0]) || !(isEmpty(a[2]) || isFlag(a[2])))
            return DISP_E_TYPEMISMATCH;
        const std::wstring path = a[0].bstrVal;
        const HRESULT scripted = scriptedFailure(L"Open", path, exception);
        if (scripted != S_OK)
            return scripted;
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return fail(exception, L"Sorry, we couldn't find your file. (" + path + L")");
        const std::wstring content = readUtf8(path);
        const std::wstring password = documentPassword(content);
        if (!password.empty()) {
            const VARIANT &given = a[4];
            if (!isText(given))
                showDialog();
            if (password != given.bstrVal)
                return fail(exception, L"The password is incorrect. Word cannot open the document. (" + path + L")");
        }
        auto document = std::make_shared<WordState::Document>();
        document->path = path;
        document->text = documentText(content);
        m_word->documents.push_back(document);
        return returnObject(result, new DocumentObject(m_word, document));
    }

private:
    std::shared_ptr<WordState> m_word;
};

class ApplicationObject : public Object
{
public:
    ApplicationObject()
        : Object({{L"Documents", 1, true, {}},
                  {L"ActiveDocument", 2, true, {}},
                  {L"Quit", 3, false, {L"SaveChanges", L"OriginalFormat", L"RouteDocument"}},
                  {L"Visible", 4, true, {}, true},
                  {L"DisplayAlerts", 5, true, {}, true},
                  {L"AutomationSecurity", 6, true, {}, true}})
        , m_word(std::make_shared<WordState>())
    {
        log(L"Application created");
    }

protected:
    std::wstring label() const override { return L"Application"; }

    // Written when the last reference is dropped, so a test can see from the log whether the
    // client let go of the application.
    void released() override { log(L"Application released"); }

    HRESULT invoke(const Call &call, VARIANT *result, EXCEPINFO *exception) override
    {
        log(call.text);
        const std::wstring member = call.member->name;
        // After Quit the application answers as if its process were gone, while a document object
        // reports a deleted object instead.
        if (m_word->quit)
            return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
        // An application call has no document, so the target is empty and only rules with an empty
        // target can match.
        const HRESULT scripted = scriptedFailure(member, std::wstring(), exception);
        if (scripted != S_OK)
            return scripted;
        if (call.member->writable) {
            const VARIANT &value = call.arguments[0];
            if (call.put && !(member == L"Visible" ? value.vt == VT_BOOL : isNumber(value)))
                return DISP_E_TYPEMISMATCH;
            // Only set, never read by the engine: a read gives nothing.
            if (!call.put && result)
                VariantInit(result);
            return S_OK;
        }
        // Each read gives a new object over the same state, so documents opened through one are
        // known to all of them.
        if (member == L"Documents")
            return returnObject(result, new DocumentsObject(m_word));
        if (member == L"ActiveDocument") {
            const auto active = m_word->active();
            if (!active)
                return fail(exception, L"This command is not available because no document is open.");
            return returnObject(result, new DocumentObject(m_word, active));
        }
        // Quit
        if (!(isEmpty(call.arguments[0]) || isNumber(call.arguments[0])))
            return DISP_E_TYPEMISMATCH;
        // Only the flag changes; open documents are not marked closed, but their objects check it
        // and refuse further calls.
        m_word->quit = true;
        return S_OK;
    }

private:
    std::shared_ptr<WordState> m_word;
};

// Lives as a static object, so the reference counts are constants, nothing deletes it, and it is
// not counted among the live objects.
class Factory : public IClassFactory
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **object) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Created with one reference; QueryInterface adds the client's and the Release drops the
        // first. If the interface is not supported, that Release destroys the object again, which
        // can also set off the last-release callback.
        IDispatch *application = new ApplicationObject;
        const HRESULT hr = application->QueryInterface(riid, object);
        application->Release();
        return hr;
    }
    // Locks are not counted, so they have no influence on liveObjects.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

} // namespace

namespace WordObjects {

// Gives the static factory without adding a reference; there is nothing for the caller to free.
IClassFactory *classFactory()
{
    return &g_factory;
}

// The caller owns the single reference of the new object.
IDispatch *newApplication()
{
    return new ApplicationObject;
}

LONG liveObjects()
{
    return g_objects;
}

// Holds one callback, and a later call replaces it. It runs inside the final Release, on the
// thread that made that call.
void setOnLastRelease(void (*onLastRelease)())
{
    g_onLastRelease = onLastRelease;
}

bool isBusy()
{
    if (g_dialogShown)
        return true;
    const std::wstring busy = environment(L"WORDSTANDIN_BUSY_MS");
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000100 it gives 0x200, or 512 ms.
    return !busy.empty() && GetTickCount() - g_startTick < std::wcstoul(busy.c_str(), nullptr, 10);
}

void log(const std::wstring &line)
{
    writeUtf8(environment(L"WORDSTANDIN_LOG"), line + L"\n", true);
}

// Creates the key if needed, or opens the existing one, and sets one string value; a null name
// sets the key's default value.
bool setClassesKey(const std::wstring &key, const wchar_t *name, const std::wstring &value)
{
    HKEY h;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    // The size is in bytes and includes the terminating zero, as REG_SZ requires: "abc" takes (3 +
    // 1) * 2 = 8.
    const LONG r = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                                  DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return r == ERROR_SUCCESS;
}

} // namespace WordObjects
