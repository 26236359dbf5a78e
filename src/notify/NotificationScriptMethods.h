#pragma once

class NotificationResponseCommands;
class MethodDispatcher;
class NotificationPresenter;

// The nine kinds and the three removals. Every argument must be a string: a missing one (null,
// undefined, not passed) is refused with a script exception and nothing is shown or removed,
// since the identifier and the user information cannot hold it.
void bindNotificationMethods(MethodDispatcher&, NotificationPresenter&, NotificationResponseCommands&);
