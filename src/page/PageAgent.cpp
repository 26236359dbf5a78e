/*
 * Links a web process to the host: it gives __pdNative to documents that pass the URI check and
 * carries out the actions the host sends. initialize creates the one PageAgent, whose constructor
 * opens the connection, sets the log and failure hooks, and finally listens for new window
 * objects. Page calls come back through NativeObject to callHost and performActions; one-way
 * messages reach the same performActions from the connection's handler. m_mainContext is where
 * host scripts run, and m_functions holds page functions by id until they are released or
 * forgotten.
 */
#include "page/PageAgent.h"

#include "page/NativeObject.h"
#include "page/engine/MainQueue.h"
#include "page/engine/PXJSFunctionCall.h"
#include "page/engine/PXJSUtil.h"
#include "page/engine/PageBoundary.h"
#include "page/engine/PageLog.h"
#include "util/Boundary.h"
#include "util/Localization.h"
#include "util/NativeException.h"
#include "wire/RandomToken.h"
#include "wire/TrustedDocument.h"

namespace {

// One agent per web process, alive until the process ends.
PageAgent* s_agent = nullptr;

} // namespace

void PageAgent::initialize(WebKitWebProcessExtension*, GVariant* userData)
{
    // A repeated call is ignored, so hooks and the signal are not connected twice.
    if (s_agent)
        return;
    auto configuration = AgentConfiguration::fromVariant(userData);
    if (!configuration) {
        fprintf(stderr, "Plivox page agent: no usable configuration from the host; __pdNative stays away\n");
        return;
    }
    s_agent = new PageAgent(std::move(*configuration));
}

PageAgent::PageAgent(AgentConfiguration configuration)
    : m_configuration(std::move(configuration))
{
    std::string error;
    if (auto claim = newRandomToken())
        m_claim = std::move(*claim);
    // Without a claim the connection is not even opened, because the host could not match it to a
    // page. The agent is still built, and later calls fail with a reason.
    if (m_claim.empty())
        fprintf(stderr, "Plivox page agent: no random bytes for a claim; the host will not answer\n");
    else if (!m_connection.open(m_configuration.socketPath, m_configuration.token, m_claim, error))
        fprintf(stderr, "Plivox page agent: cannot reach the host: %s\n", error.c_str());
    m_connection.watch([this](std::vector<Action>& actions) {
        // No page call is waiting here, so there is no script to throw into and the exception's
        // text is only logged.
        if (auto exception = performActions(actions))
            pageLog("Page agent: the host raised a script exception outside a call: " + *exception);
    });

    setPageLogSink([](std::string line) {
        if (!isMainThread()) {
            // The line goes through pageLog again on the main thread, so this sink writes to the
            // connection from that thread only.
            postToMainQueue([line = std::move(line)] { pageLog(line); });
            return;
        }
        // s_agent is assigned only after the constructor returns, so lines logged during
        // construction, such as a string table failure, go to stderr even when the connection is
        // open.
        if (s_agent && s_agent->m_connection.isOpen())
            s_agent->m_connection.sendLogLine(line);
        else
            fprintf(stderr, "%s\n", line.c_str());
    });
    setNativeExceptionHook(nativeExceptionHook);
    reportBoundaryFailuresToPageLog();

    if (!m_configuration.stringsFolder.empty()) {
        std::string stringsError;
        if (!Localization::loadStringsFromFolder(m_configuration.stringsFolder, &stringsError))
            pageLog("Page agent: string tables: " + stringsError);
    }

    // The agent is passed as a bare pointer and never disconnected, which relies on it living as
    // long as the process.
    g_signal_connect(
        webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared), this);
}

void PageAgent::nativeExceptionHook(const NativeException& exception)
{
    // Raised on the main thread by the engine code; elsewhere it can only be printed.
    if (s_agent && isMainThread() && s_agent->m_connection.isOpen()) {
        s_agent->m_connection.sendNativeFailure(exception.name(), exception.reason());
        return;
    }
    fprintf(
        stderr, "Plivox page agent: native failure: %s: %s\n", exception.name().c_str(), exception.reason().c_str());
}

void PageAgent::onWindowObjectCleared(
    WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer data) noexcept
{
    atBoundary(
        "Page agent: installing __pdNative", [&] { static_cast<PageAgent*>(data)->windowObjectCleared(page, frame); });
}

void PageAgent::windowObjectCleared(WebKitWebPage* page, WebKitFrame* frame)
{
    const char* uri = webkit_frame_get_uri(frame);
    // A frame without a URI counts as not trusted.
    bool trusted = uri && isTrustedDocumentURI(uri, m_configuration.htmlFolder);
    bool isMain = webkit_frame_is_main_frame(frame);
    if (!trusted) {
        // When the main frame moves to another document, the old context must go, or host scripts
        // would still run in it. A subframe leaves it alone.
        if (isMain)
            m_mainContext = nullptr;
        return;
    }
    auto context = adoptGRef(webkit_frame_get_js_context_for_script_world(frame, webkit_script_world_get_default()));
    if (!context)
        return;
    // Subframes that pass the check get the object too, but only the main frame becomes the target
    // of host scripts and sends the claim.
    NativeObject::install(context.get(), *this);
    if (isMain) {
        m_mainContext = context;
        claimPage(page);
    }
}

void PageAgent::claimPage(WebKitWebPage* page)
{
    if (m_claim.empty() || !page)
        return;
    // No reply is asked for: the host checks the claim against the view's document and binds
    // this process's connection, and the page's calls wait on the socket until it has.
    WebKitUserMessage* message
        = webkit_user_message_new(WireProtocol::pageClaimMessageName(), WireProtocol::pageClaim(m_claim).get());
    webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

uint32_t PageAgent::keepFunction(JSCValue* function)
{
    // Ids start at 1 and are not shared: the same function passed twice gets, say, 1 and 2, and
    // each must be released on its own.
    uint32_t id = ++m_lastCallbackId;
    m_functions.emplace(id, PXJSFunctionCall::initWithFunctionObject(function));
    return id;
}

void PageAgent::forgetFunction(uint32_t callbackId)
{
    m_functions.erase(callbackId);
}

HostReply PageAgent::callHost(uint16_t methodIndex, GVariant* arguments)
{
    return m_connection.call(methodIndex, arguments);
}

// The exception is returned, not thrown, because only the caller knows whether a page call is
// waiting. If the list raises "a", runs a script and raises "b", the script still runs and "b" is
// returned.
std::optional<std::string> PageAgent::performActions(std::vector<Action>& actions)
{
    std::optional<std::string> exception;
    for (auto& action : actions) {
        // One failing action is reported; the remaining actions still run.
        atPageBoundary("Page agent: an action of the host", [&] { performAction(action, exception); });
    }
    return exception;
}

// May move text and arguments out of the action, so an action can be performed only once.
void PageAgent::performAction(Action& action, std::optional<std::string>& exception)
{
    switch (action.kind) {
    case ActionKind::RunScript:
        // With no main context the script is skipped and logged; sendScriptFailed is kept for
        // scripts that were actually tried.
        if (!m_mainContext) {
            pageLog("Page agent: no trusted main frame to run \"" + action.description + "\" in");
            return;
        }
        // The host learns which of its scripts threw (a shutdown that failed, say).
        if (!PXJSUtil::runJavascript(action.text, m_mainContext.get(), action.description))
            m_connection.sendScriptFailed(action.description);
        return;
    case ActionKind::InvokePageFunction: {
        if (!m_mainContext) {
            pageLog("Page agent: no trusted main frame to run \"" + action.description + "\" in");
            return;
        }
        auto& invocation = action.invocation;
        if (!PXJSUtil::invokePageFunction(invocation.function, invocation.arguments, invocation.text(),
                m_mainContext.get(), invocation.description))
            m_connection.sendScriptFailed(invocation.description);
        return;
    }
    case ActionKind::CallPageFunction:
        if (!m_mainContext) {
            pageLog("Page agent: no trusted main frame to call \"" + action.description + "\" in");
            return;
        }
        // No failure is sent to the host from here, unlike the two cases above. The description is
        // moved away and must not be read afterwards.
        PXJSUtil::callExpressionThroughForwarder(action.text, m_mainContext.get(), std::move(action.description));
        return;
    case ActionKind::InvokeCallback: {
        auto found = m_functions.find(action.callbackId);
        if (found == m_functions.end()) {
            pageLog("Page agent: the host called unknown callback " + std::to_string(action.callbackId));
            return;
        }
        // Keep the function while it runs: its own code may lead to its release.
        auto function = found->second;
        JSArguments arguments;
        arguments.reserve(action.arguments.size());
        for (size_t i = 0; i < action.arguments.size(); ++i) {
            // argumentJSON may be shorter than arguments or have empty entries. With three
            // arguments and JSON texts "" and "[1,2]", only the second is parsed; the first and
            // third use their Value. A function without a context also falls back to the Value.
            if (i < action.argumentJSON.size() && !action.argumentJSON[i].empty() && function->jsContextRef()) {
                // The engine's own JSON parser builds a large tree far faster than value by value.
                auto parsed
                    = adoptGRef(jsc_value_new_from_json(function->jsContextRef(), action.argumentJSON[i].c_str()));
                // Text that does not parse leaves an exception in the context, which must not
                // surface in later script. The argument becomes undefined so that those after it
                // keep their positions.
                jsc_context_clear_exception(function->jsContextRef());
                arguments.emplace_back(
                    parsed ? std::move(parsed) : adoptGRef(jsc_value_new_undefined(function->jsContextRef())));
                continue;
            }
            arguments.emplace_back(std::move(action.arguments[i]));
        }
        function->invokeAsyncWithArguments(std::move(arguments), std::move(action.description));
        return;
    }
    case ActionKind::ReleaseCallback:
        // Only the map's reference goes: an InvokeCallback still running holds its own. An unknown
        // id does nothing.
        m_functions.erase(action.callbackId);
        return;
    case ActionKind::RaiseScriptException:
        // Only recorded, so later actions still run; a second one overwrites the first.
        exception = action.text;
        return;
    }
}
