import {
  forwardRef,
  type InputHTMLAttributes,
  type ReactNode,
  type TextareaHTMLAttributes,
} from "react";

export const Input = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(
  function Input({ className = "", ...props }, ref) {
    return (
      <input
        ref={ref}
        className={`h-8 w-full rounded-md border border-input bg-transparent px-2.5 text-sm outline-none placeholder:text-muted-foreground focus-visible:border-ring ${className}`}
        {...props}
      />
    );
  },
);

export const Textarea = forwardRef<
  HTMLTextAreaElement,
  TextareaHTMLAttributes<HTMLTextAreaElement>
>(function Textarea({ className = "", ...props }, ref) {
  return (
    <textarea
      ref={ref}
      className={`min-h-20 w-full rounded-md border border-input bg-transparent px-2.5 py-1.5 text-sm outline-none placeholder:text-muted-foreground focus-visible:border-ring ${className}`}
      {...props}
    />
  );
});

// A field's label above its control. A text control is named by it; a picker, which is a button
// named by itself, sits beside a plain caption.
export function Field({
  label,
  note,
  picker = false,
  className = "",
  children,
}: {
  label: string;
  note?: string;
  picker?: boolean;
  className?: string;
  children: ReactNode;
}) {
  const Tag = picker ? "div" : "label";
  return (
    <Tag className={`flex flex-col gap-1.5 ${className}`}>
      <span className="text-xs font-medium">{label}</span>
      {picker ? <div className="flex items-center gap-1">{children}</div> : children}
      {note ? <span className="text-xs text-muted-foreground">{note}</span> : null}
    </Tag>
  );
}
