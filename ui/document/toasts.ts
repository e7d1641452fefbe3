// Transient notifications: at most four on screen, errors stay 8 s, others 2.5 s.
import { createStore, useStore } from "./store";

export type ToastKind = "info" | "error" | "busy";

export interface Toast {
  readonly id: number;
  readonly kind: ToastKind;
  readonly text: string;
}

export const toastStore = createStore<readonly Toast[]>([]);

const lifetimeMs: Record<ToastKind, number> = { error: 8000, info: 2500, busy: 2500 };

export function notify(text: string, kind: ToastKind = "info"): number {
  const id = Date.now() + Math.random();
  toastStore.set((list) => [...list.slice(-3), { id, kind, text }]);
  setTimeout(() => dismissToast(id), lifetimeMs[kind]);
  return id;
}

export function dismissToast(id: number): void {
  toastStore.set((list) => (list.some((t) => t.id === id) ? list.filter((t) => t.id !== id) : list));
}

export function useToasts(): readonly Toast[] {
  return useStore(toastStore, (list) => list);
}
