/*
 * Binds five script names to one AvatarCache: each handler passes its call's arguments on by
 * position and answers either undefined or optional text.
 */
#include "store/AvatarScriptMethods.h"

#include "script/MethodDispatcher.h"
#include "store/AvatarCache.h"

namespace {

Value optionalText(std::optional<std::string> text)
{
    return text ? Value(std::move(*text)) : Value();
}

} // namespace

// The handlers keep a reference to the cache, so it must outlive their bindings.
void bindAvatarMethods(MethodDispatcher& methods, AvatarCache& cache)
{
    methods.bind("setStaffAvatar", [&cache](MethodCall& call) {
        // A missing ID or type stays null for the cache to judge, while missing picture text
        // becomes empty text.
        cache.setAvatarForStaffID(call.string(0), call.string(1), call.string(2), call.stringOrEmpty(3));
        return Value();
    });
    methods.bind("getAvatarURL", [&cache](MethodCall& call) {
        return optionalText(cache.getAvatarURLForStaffID(call.string(0), call.string(1), call.string(2)));
    });
    methods.bind("clearAvatarCacheForAccountID", [&cache](MethodCall& call) {
        cache.clearAvatarCacheForAccountID(call.string(0));
        return Value();
    });
    methods.bind("getAccountAvatarSrc",
        [&cache](MethodCall& call) { return optionalText(cache.avatarURLForAccountID(call.string(0))); });
    methods.bind("setAccountAvatar", [&cache](MethodCall& call) {
        cache.setAccountAvatarForAccountID(call.string(0), call.string(1), call.string(2));
        return Value();
    });
}
