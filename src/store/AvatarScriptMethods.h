#pragma once

class AvatarCache;
class MethodDispatcher;

// "setStaffAvatar", "getAvatarURL", "clearAvatarCacheForAccountID", "getAccountAvatarSrc",
// "setAccountAvatar". A missing string argument arrives as none; see AvatarCache for what it means.
void bindAvatarMethods(MethodDispatcher&, AvatarCache&);
