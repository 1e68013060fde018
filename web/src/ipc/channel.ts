import { type ChannelPacket, type NativeTransport } from "./transport";

const open = new Map<string, Channel<unknown>>();

function newChannelId(): string {
  const bytes = new Uint8Array(12);
  crypto.getRandomValues(bytes);
  return "ch-" + Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

// A per-call stream from a command. Messages reach `onmessage` strictly in the
// order they were sent; one that arrives early waits for its predecessors, and
// `onend` runs once every message before the end marker was delivered.
export class Channel<T = unknown> {
  readonly id = newChannelId();
  onmessage: (message: T) => void = () => {};
  onend: () => void = () => {};
  private next = 0;
  private readonly early = new Map<number, T>();
  private endIndex: number | null = null;

  constructor(ipc: NativeTransport) {
    open.set(this.id, this as Channel<unknown>);
    ipc.openChannel(this.id);
  }

  // Sent to the native side as a reference.
  toJSON(): string {
    return this.id;
  }

  receive(index: number, message: T): void {
    if (index < this.next || (this.endIndex !== null && index >= this.endIndex)) return;
    this.early.set(index, message);
    this.flush();
  }

  end(index: number): void {
    this.endIndex = index;
    this.flush();
  }

  private flush(): void {
    while (this.early.has(this.next)) {
      const message = this.early.get(this.next) as T;
      this.early.delete(this.next);
      this.next += 1;
      this.onmessage(message);
    }
    if (this.endIndex !== null && this.next >= this.endIndex) {
      open.delete(this.id);
      this.onend();
    }
  }
}

export function deliverPackets(batch: ChannelPacket[]): void {
  for (const packet of batch) {
    const channel = open.get(packet[0]);
    if (!channel) continue;
    if (packet.length === 4) channel.end(packet[1]);
    else channel.receive(packet[1], packet[2]);
  }
}
