/*
 * Declares the hookup through which script calls set the idle registration.
 */
#pragma once

class MethodDispatcher;
class UserIdleRegistration;

// "registerUserIdleOrActiveSettings".
void bindIdleMethods(MethodDispatcher&, UserIdleRegistration&);
