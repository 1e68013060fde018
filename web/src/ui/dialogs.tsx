import { useState, type ReactNode } from "react";
import { toast } from "sonner";

import { errorText } from "../api/changes";
import { Button } from "./button";
import { Dialog } from "./dialog";
import { Input } from "./field";

// Runs a dialog's action: closes on success, keeps the dialog and toasts the message on failure.
function useSubmit(
  action: () => Promise<unknown>,
  onClose: () => void,
  failure = "Something went wrong",
) {
  const [busy, setBusy] = useState(false);
  const submit = async () => {
    setBusy(true);
    try {
      await action();
      onClose();
    } catch (error) {
      toast.error(errorText(error, failure));
    } finally {
      setBusy(false);
    }
  };
  return { busy, submit };
}

function Buttons({
  onClose,
  label,
  disabled,
  destructive,
  onSubmit,
}: {
  onClose: () => void;
  label: string;
  disabled: boolean;
  destructive?: boolean;
  onSubmit: () => void;
}) {
  return (
    <>
      <Button variant="outline" onClick={onClose}>
        Cancel
      </Button>
      <Button
        variant={destructive ? "destructive" : "default"}
        disabled={disabled}
        onClick={onSubmit}
      >
        {label}
      </Button>
    </>
  );
}

type TextDialogProps = {
  open: boolean;
  title: string;
  label: string;
  placeholder?: string;
  initial: string;
  submitLabel: string;
  onSubmit: (text: string) => Promise<unknown>;
  onClose: () => void;
  returnFocus?: () => HTMLElement | null;
};

// Each opening starts from the given text: the key gives it fresh state.
export function TextDialog(props: TextDialogProps) {
  return <TextDialogBody key={props.open ? "open" : "closed"} {...props} />;
}

function TextDialogBody({
  open,
  title,
  label,
  placeholder,
  initial,
  submitLabel,
  onSubmit,
  onClose,
  returnFocus,
}: TextDialogProps) {
  const [text, setText] = useState(initial);
  const { busy, submit } = useSubmit(() => onSubmit(text.trim()), onClose);
  const disabled = busy || text.trim() === "";
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => !next && onClose()}
      title={title}
      returnFocus={returnFocus}
      footer={
        <Buttons onClose={onClose} label={submitLabel} disabled={disabled} onSubmit={submit} />
      }
    >
      <label className="flex flex-col gap-1.5">
        <span className="text-xs font-medium">{label}</span>
        <Input
          value={text}
          placeholder={placeholder}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !disabled) {
              e.preventDefault();
              void submit();
            }
          }}
        />
      </label>
    </Dialog>
  );
}

export function ConfirmDialog({
  open,
  title,
  children,
  confirmLabel,
  blocked = false,
  failure,
  onConfirm,
  onClose,
  returnFocus,
}: {
  open: boolean;
  title: string;
  children: ReactNode;
  confirmLabel: string;
  blocked?: boolean;
  // The toast of a failure without a message of its own.
  failure?: string;
  onConfirm: () => Promise<unknown>;
  onClose: () => void;
  returnFocus?: () => HTMLElement | null;
}) {
  const { busy, submit } = useSubmit(onConfirm, onClose, failure);
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => !next && onClose()}
      title={title}
      returnFocus={returnFocus}
      footer={
        <Buttons
          onClose={onClose}
          label={confirmLabel}
          disabled={busy || blocked}
          destructive
          onSubmit={submit}
        />
      }
    >
      <p className="text-muted-foreground">{children}</p>
    </Dialog>
  );
}
