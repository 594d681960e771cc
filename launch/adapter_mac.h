#pragma once
// The hardware address of the primary network adapter.
#include <stdint.h>

constexpr size_t MAC_ADDRESS_SIZE = 6;

// The first adapter with a 6-byte address and a default gateway, else the first with a
// 6-byte address; six zero bytes when IP Helper is missing or lists no such adapter.
void GetPrimaryAdapterMac(uint8_t mac[MAC_ADDRESS_SIZE]);
