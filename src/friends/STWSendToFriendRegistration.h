#pragma once
// Makes send-to-friend available: the sharer known by name (so the share picker shows its tile and the people)
// and its composer opener, which presents the composer through the sharing helper.
void registerSendToFriend();
