# Functions as clang writes them, with its figures after (which leave the pushed arguments of a
# call out), an alias and a recursion the driver declares.
	.text
	.globl	kzArguments
	.type	kzArguments, @function
kzArguments:
	push	%rbx
	sub	$8, %rsp
	push	$1
	push	$2
	call	_ZN5kzhtl3MapIisE14destroySubtreeEPNS1_4NodeE
	add	$24, %rsp
	pop	%rbx
	jmp	__x86_return_thunk
	.size	kzArguments, .-kzArguments
	.globl	kzAlias
	.type	kzAlias, @function
	.set	kzAlias, kzArguments
	.globl	_ZN5kzhtl3MapIisE14destroySubtreeEPNS1_4NodeE
	.type	_ZN5kzhtl3MapIisE14destroySubtreeEPNS1_4NodeE, @function
_ZN5kzhtl3MapIisE14destroySubtreeEPNS1_4NodeE:
	push	%rbx
	mov	%rsp, %rbx
	call	_ZN5kzhtl3MapIisE14destroySubtreeEPNS1_4NodeE
	mov	%rbx, %rsp
	pop	%rbx
	.byte	0x2e
	call	__x86_indirect_thunk_rax
	ret
	.size	_ZN5kzhtl3MapIisE14destroySubtreeEPNS1_4NodeE, .-_ZN5kzhtl3MapIisE14destroySubtreeEPNS1_4NodeE
