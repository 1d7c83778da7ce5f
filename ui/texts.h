// Every text of the interface that has a Japanese and an English form, and the message catalogue.
#pragma once

#include <cstdint>

enum MessageId {
    MSG_NO_ACCESS,
    MSG_SAME_VALUE,
    MSG_NOT_COMPATIBLE,
    MSG_ACTIVE_PARTITION,
    MSG_CONFIRM_REWRITE,
    MSG_CONFIRM_RELEASE,
    MSG_ACCESS_FAILED,
    MSG_REWROTE,
    MSG_REWRITE_FAILED,
    MSG_CODE_TOO_LARGE,
    MSG_DISK_IN_USE,
    MSG_DISK_CHANGED,
    MSG_NO_WINDOW,
    MESSAGE_COUNT
};

enum class BoxForm { Error, Warning, Confirmation, Notice };

struct MessageText {
    MessageId id;
    const char* caption;
    BoxForm form;
    const char* english;
    const char* japanese;  // code page 932
};

struct ButtonCaption {
    int controlId;
    const char* english;
    const char* japanese;
};

struct ColumnTitle {
    const char* english;
    const char* japanese;
    int width;
};

constexpr int BUTTON_CAPTION_COUNT = 3;
constexpr int COLUMN_COUNT = 5;

extern const MessageText MESSAGE_TEXTS[MESSAGE_COUNT];  // indexed by MessageId
extern const ButtonCaption BUTTON_CAPTIONS[BUTTON_CAPTION_COUNT];  // in the order they are set
extern const ColumnTitle COLUMN_TITLES[COLUMN_COUNT];
